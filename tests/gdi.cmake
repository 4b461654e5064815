# Drawing (platform/gdi), the plain look (platform/user/paint_plain.cpp) and the SDL2
# presenter.
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)

# The text tests hold the drawing to FreeType's own rendering of the font files, so they
# link FreeType themselves (the platform only opens it with dlopen).
add_executable(gdi_tests gdi_tests.cpp)
target_include_directories(gdi_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(gdi_tests PRIVATE win31_gdi PNG::PNG Freetype::Freetype GTest::gtest_main)
gtest_discover_tests(gdi_tests)

add_executable(paint_tests paint_tests.cpp)
target_include_directories(paint_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(paint_tests PRIVATE win31_user win31_gdi Freetype::Freetype GTest::gtest_main)
gtest_discover_tests(paint_tests)

# The SDL2 presenter's window under its own X server (Xvfb), driven with xdotool.
add_executable(sdl_echo programs/sdl_echo.cpp)
set_target_properties(sdl_echo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(sdl_echo PRIVATE win31_display win31_display_internals win31_gdi)

add_executable(sdl_tests sdl_tests.cpp)
target_link_libraries(sdl_tests PRIVATE GTest::gtest_main)
target_compile_definitions(sdl_tests PRIVATE SDL_ECHO_EXE="$<TARGET_FILE:sdl_echo>"
                           TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(sdl_tests sdl_echo testdlg)
gtest_discover_tests(sdl_tests PROPERTIES TIMEOUT 120)

# The same presenter on a Wayland compositor (weston nested in Xvfb), and on the X server
# weston starts for X clients (Xwayland).
add_executable(wayland_tests wayland_tests.cpp)
target_link_libraries(wayland_tests PRIVATE GTest::gtest_main)
target_compile_definitions(wayland_tests PRIVATE SDL_ECHO_EXE="$<TARGET_FILE:sdl_echo>"
                           TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(wayland_tests sdl_echo testdlg)
gtest_discover_tests(wayland_tests PROPERTIES TIMEOUT 180)
