# The help engine and the program's data files.  The test binary doubles as a program of
# the platform (it brings its own main and WinMain), which the window tests run.
add_executable(winhelp_tests ${CMAKE_CURRENT_LIST_DIR}/winhelp_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/help_viewer_tests.cpp)
target_link_libraries(winhelp_tests PRIVATE win31_winhelp win31_user win31_user_internals
                      win31_gdi win31_display win31_kernel GTest::gtest)
target_compile_definitions(winhelp_tests PRIVATE
  HELP_TEST_DATA="${WIN31_TEST_DATA}"
  DATA_DIR="${PROJECT_SOURCE_DIR}/data"
  DIST_DIR="${CMAKE_BINARY_DIR}/dist"
  KLW_EXE="$<TARGET_FILE:klw_exe>" CTL3D_DLL="$<TARGET_FILE:ctl3dv2>")
# The program's control ids, from its own header.
target_include_directories(winhelp_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_dependencies(winhelp_tests klw_data klw_exe ctl3dv2)
gtest_discover_tests(winhelp_tests PROPERTIES TIMEOUT 120)
