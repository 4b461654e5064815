# LZ expansion, the SZDD compressor, and the 3-D controls library (with the variants the
# program's tests load).
add_executable(lzexpand_tests lzexpand_tests.cpp)
target_link_libraries(lzexpand_tests PRIVATE win31_lzexpand win31_kernel szdd_encoder GTest::gtest_main)
target_compile_definitions(lzexpand_tests PRIVATE LZ_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_include_directories(lzexpand_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
gtest_discover_tests(lzexpand_tests)

add_executable(compress_tests compress_tests.cpp)
target_link_libraries(compress_tests PRIVATE GTest::gtest_main)
target_compile_definitions(compress_tests PRIVATE COMPRESS_EXE="$<TARGET_FILE:szdd_compress>")
target_include_directories(compress_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_dependencies(compress_tests szdd_compress)
gtest_discover_tests(compress_tests)

include(${CMAKE_CURRENT_LIST_DIR}/modules/modules.cmake)

# The real library loaded into an executable that exports the whole window system and gdi,
# as klw.exe does.
if(TARGET win31_user AND TARGET win31_gdi)
  add_executable(ctl3d_tests ctl3d_tests.cpp)
  set_target_properties(ctl3d_tests PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(ctl3d_tests PRIVATE
    -Wl,--whole-archive win31_user win31_gdi -Wl,--no-whole-archive
    win31_user win31_gdi win31_display win31_kernel win31_user_internals ${CMAKE_DL_LIBS}
    GTest::gtest_main)
  target_compile_definitions(ctl3d_tests PRIVATE CTL3D_DLL="$<TARGET_FILE:ctl3dv2>")
  add_dependencies(ctl3d_tests ctl3dv2)
  gtest_discover_tests(ctl3d_tests)
endif()
