# The window system: in-process tests of windows, painting (the plain look, from scenes), the
# dialog keyboard and the system colours, and the automation interface through a real test
# program.
add_executable(user_tests ${CMAKE_CURRENT_LIST_DIR}/user_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/dialog_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/move_tests.cpp)
target_link_libraries(user_tests PRIVATE win31_user win31_user_internals win31_display_internals
                      GTest::gtest_main)
gtest_discover_tests(user_tests)

# The plain look (platform/user/paint_plain.cpp) painted from scenes.
add_executable(paint_tests ${CMAKE_CURRENT_LIST_DIR}/paint_tests.cpp)
target_link_libraries(paint_tests PRIVATE win31_user win31_gdi Freetype::Freetype GTest::gtest_main)
gtest_discover_tests(paint_tests)

add_executable(testdlg ${WIN31_TEST_PROGRAMS}/testdlg.cpp)
set_target_properties(testdlg PROPERTIES SUFFIX ".exe" ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(testdlg PRIVATE win31_platform)
win31_add_resources(testdlg ${WIN31_TEST_PROGRAMS}/testdlg.rc)

add_executable(automation_tests ${CMAKE_CURRENT_LIST_DIR}/automation_tests.cpp)
set_target_properties(automation_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(automation_tests PRIVATE GTest::gtest_main)
target_compile_definitions(automation_tests PRIVATE TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(automation_tests testdlg)
gtest_discover_tests(automation_tests PROPERTIES TIMEOUT 120)

# The system colours: WIN.INI's [colors], the scene, the terminal's colours, a real
# program's screenshot, and the contrast figures the README gives.
add_executable(colors_tests ${CMAKE_CURRENT_LIST_DIR}/colors_tests.cpp)
target_link_libraries(colors_tests PRIVATE win31_user win31_user_internals
                      win31_display_internals PNG::PNG GTest::gtest_main)
target_compile_definitions(colors_tests PRIVATE TESTDLG_EXE="$<TARGET_FILE:testdlg>"
                           WIN31_README="${PROJECT_SOURCE_DIR}/README.md")
add_dependencies(colors_tests testdlg)
gtest_discover_tests(colors_tests PROPERTIES TIMEOUT 120)
