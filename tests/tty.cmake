# The terminal presenter: the cell renderer and the key decoder on their own, and the
# presenter itself in a real terminal (tmux) through a small probe program.
add_executable(tty_tests tty_tests.cpp)
# The hand-made scenes take the caption metrics from user's header; nothing of it is linked.
target_link_libraries(tty_tests PRIVATE win31_display win31_display_internals win31_user_api
                      GTest::gtest GTest::gtest_main)

# The probe shows a hand-made dialog through the presenter and writes every event it gets
# to a file; the display's own helpers (signals, text) come with it, the window system not.
add_executable(tty_probe tty_probe.cpp)
target_link_libraries(tty_probe PRIVATE win31_display win31_display_internals win31_user_api
                      win31_gdi win31_host ${CMAKE_DL_LIBS})
add_dependencies(tty_tests tty_probe)

set(WIN31_TTY_PROGRAM "")
set(WIN31_TTY_CTL3D "")
if(TARGET klw_exe)
  set(WIN31_TTY_PROGRAM $<TARGET_FILE:klw_exe>)
  set(WIN31_TTY_CTL3D $<TARGET_FILE:ctl3dv2>)
  add_dependencies(tty_tests klw_exe ctl3dv2)
endif()
target_compile_definitions(tty_tests PRIVATE
  TTY_PROBE="$<TARGET_FILE:tty_probe>" TTY_PROGRAM="${WIN31_TTY_PROGRAM}"
  TTY_CTL3D="${WIN31_TTY_CTL3D}"
  TTY_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
gtest_discover_tests(tty_tests DISCOVERY_MODE PRE_TEST)
