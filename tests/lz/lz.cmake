# LZ expansion: the SZDD decoder and LZOpenFile/LZCopy/LZClose.
add_executable(lzexpand_tests ${CMAKE_CURRENT_LIST_DIR}/lzexpand_tests.cpp)
target_link_libraries(lzexpand_tests PRIVATE win31_lzexpand win31_kernel szdd_encoder GTest::gtest_main)
target_compile_definitions(lzexpand_tests PRIVATE LZ_TEST_DATA="${WIN31_TEST_DATA}")
gtest_discover_tests(lzexpand_tests)
