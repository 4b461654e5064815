# The build's tools: the resource compiler (tools/rc) with the registry that reads its output,
# and the SZDD compressor.
set(rc_tests_root ${PROJECT_SOURCE_DIR})
add_executable(rc_tests ${CMAKE_CURRENT_LIST_DIR}/rc_tests.cpp)
target_link_libraries(rc_tests PRIVATE win31_user GTest::gtest_main)
win31_add_resources(rc_tests ${rc_tests_root}/res/klw.rc)
win31_add_resources(rc_tests ${WIN31_TEST_DATA}/rc-valid-forms.rc)
target_compile_definitions(rc_tests PRIVATE
  WIN31_RC="$<TARGET_FILE:win31_rc>"
  RC_TEST_DATA="${WIN31_TEST_DATA}"
  WIN31_INCLUDE="${rc_tests_root}/platform/include")
add_dependencies(rc_tests win31_rc)
gtest_discover_tests(rc_tests)

add_executable(compress_tests ${CMAKE_CURRENT_LIST_DIR}/compress_tests.cpp)
target_link_libraries(compress_tests PRIVATE GTest::gtest_main)
target_compile_definitions(compress_tests PRIVATE COMPRESS_EXE="$<TARGET_FILE:szdd_compress>")
add_dependencies(compress_tests szdd_compress)
gtest_discover_tests(compress_tests)
