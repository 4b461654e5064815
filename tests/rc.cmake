# The resource compiler and the resource registry.
get_filename_component(rc_tests_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_executable(rc_tests ${CMAKE_CURRENT_LIST_DIR}/rc_tests.cpp)
target_link_libraries(rc_tests PRIVATE win31_user GTest::gtest_main)
win31_add_resources(rc_tests ${rc_tests_root}/res/klw.rc)
win31_add_resources(rc_tests ${CMAKE_CURRENT_LIST_DIR}/data/rc-valid-forms.rc)
target_compile_definitions(rc_tests PRIVATE
  WIN31_RC="$<TARGET_FILE:win31_rc>"
  RC_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data"
  WIN31_INCLUDE="${rc_tests_root}/platform/include")
add_dependencies(rc_tests win31_rc)
gtest_discover_tests(rc_tests)
