# The presenters.  The terminal's cell renderer and key decoder on their own; the terminal
# presenter in a real terminal (tmux) through a small probe program and through the program;
# the SDL2 presenter's window under its own X server; and how a program picks its presenter
# when the one asked for cannot start.
add_executable(tty_tests ${CMAKE_CURRENT_LIST_DIR}/tty_tests.cpp)
# The hand-made scenes take the caption metrics from user's header; nothing of it is linked.
target_link_libraries(tty_tests PRIVATE win31_display win31_display_internals win31_user_api
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(tty_tests)

# The SDL presenter's pure frame copy: changed rows and the scaled blit, no SDL started.
add_executable(blit_tests ${CMAKE_CURRENT_LIST_DIR}/blit_tests.cpp)
target_link_libraries(blit_tests PRIVATE win31_display win31_display_internals
                      GTest::gtest GTest::gtest_main)
gtest_discover_tests(blit_tests)

# The probe shows a hand-made dialog through the presenter and writes every event it gets
# to a file; the display's own helpers (signals, text) come with it, the window system not.
add_executable(tty_probe ${CMAKE_CURRENT_LIST_DIR}/tty_probe.cpp)
target_link_libraries(tty_probe PRIVATE win31_display win31_display_internals win31_user_api
                      win31_gdi win31_host ${CMAKE_DL_LIBS})

add_executable(tty_terminal_tests ${CMAKE_CURRENT_LIST_DIR}/tty_terminal_tests.cpp)
# The probe's dialog is the terminal tests' hand-made scene, whose controls a click must hit.
target_link_libraries(tty_terminal_tests PRIVATE win31_display_internals win31_user_api
                      GTest::gtest_main)
target_compile_definitions(tty_terminal_tests PRIVATE
  TTY_PROBE="$<TARGET_FILE:tty_probe>" TTY_PROGRAM="$<TARGET_FILE:klw_exe>"
  TTY_CTL3D="$<TARGET_FILE:ctl3dv2>"
  TTY_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(tty_terminal_tests tty_probe klw_exe ctl3dv2)
gtest_discover_tests(tty_terminal_tests DISCOVERY_MODE PRE_TEST)

# The SDL2 presenter's window under its own X server (Xvfb), driven with xdotool.
add_executable(sdl_echo ${WIN31_TEST_PROGRAMS}/sdl_echo.cpp)
set_target_properties(sdl_echo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(sdl_echo PRIVATE win31_display win31_display_internals win31_gdi)

add_executable(sdl_tests ${CMAKE_CURRENT_LIST_DIR}/sdl_tests.cpp)
target_link_libraries(sdl_tests PRIVATE GTest::gtest_main)
target_compile_definitions(sdl_tests PRIVATE SDL_ECHO_EXE="$<TARGET_FILE:sdl_echo>"
                           TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(sdl_tests sdl_echo testdlg)
# A placeholder with PulseAudio's soname and none of what SDL takes from it.
add_library(empty_pulse SHARED ${CMAKE_CURRENT_LIST_DIR}/empty_library.c)
set_target_properties(empty_pulse PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME libpulse.so.0
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/empty-pulse)
get_property(placeholders GLOBAL PROPERTY WIN31_SDL_PLACEHOLDERS)
if(placeholders)
  target_compile_definitions(sdl_tests PRIVATE SOUND_PLACEHOLDERS="${CMAKE_BINARY_DIR}/sdl-no-sound"
                             EMPTY_PULSE="$<TARGET_FILE:empty_pulse>")
  add_dependencies(sdl_tests empty_pulse ${placeholders})
endif()
gtest_discover_tests(sdl_tests PROPERTIES TIMEOUT 120)

# The program's XInternAtom before Xlib's, on a connection of the test's own.
add_executable(x11_atoms_tests ${CMAKE_CURRENT_LIST_DIR}/x11_atoms_tests.cpp)
target_link_libraries(x11_atoms_tests PRIVATE win31_display X11 GTest::gtest_main)
gtest_discover_tests(x11_atoms_tests)

# A display that cannot start: the line that says so, and that it is said again once a
# terminal is given back.
add_executable(presenter_choice_tests ${CMAKE_CURRENT_LIST_DIR}/presenter_choice_tests.cpp)
target_link_libraries(presenter_choice_tests PRIVATE GTest::gtest_main)
target_compile_definitions(presenter_choice_tests PRIVATE
  KLW_EXE="$<TARGET_FILE:klw_exe>" CTL3D_DLL="$<TARGET_FILE:ctl3dv2>")
add_dependencies(presenter_choice_tests klw_exe ctl3dv2)
gtest_discover_tests(presenter_choice_tests PROPERTIES TIMEOUT 120)

# The same presenter on a Wayland compositor (weston nested in Xvfb), and on the X server
# weston starts for X clients (Xwayland).
add_executable(wayland_tests ${CMAKE_CURRENT_LIST_DIR}/wayland_tests.cpp)
target_link_libraries(wayland_tests PRIVATE GTest::gtest_main)
target_compile_definitions(wayland_tests PRIVATE SDL_ECHO_EXE="$<TARGET_FILE:sdl_echo>"
                           TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(wayland_tests sdl_echo testdlg)
gtest_discover_tests(wayland_tests PROPERTIES TIMEOUT 180)

# Host exposures against the program's repaints, under plain Xvfb and under openbox.
add_executable(expose_tests ${CMAKE_CURRENT_LIST_DIR}/expose_tests.cpp)
target_link_libraries(expose_tests PRIVATE GTest::gtest_main)
target_compile_definitions(expose_tests PRIVATE TESTDLG_EXE="$<TARGET_FILE:testdlg>")
add_dependencies(expose_tests testdlg)
gtest_discover_tests(expose_tests PROPERTIES TIMEOUT 240)
