# The accessibility bridge: its rules in-process (roles, names, key bindings, places, the
# question to the session bus), and a screen reader's client (pyatspi) against the real
# program under Xvfb with at-spi2-core's bus, each case a test of its own.
add_executable(a11y_tests ${CMAKE_CURRENT_LIST_DIR}/a11y_tests.cpp)
target_link_libraries(a11y_tests PRIVATE win31_a11y win31_a11y_internals GTest::gtest_main)
gtest_discover_tests(a11y_tests PROPERTIES TIMEOUT 60)

foreach(case tree click focus messagebox help minimize exit idle mapped)
  add_test(NAME a11y_client.${case}
    COMMAND sh -c "command -v dbus-run-session >/dev/null || { echo 'skipped: dbus-run-session is not installed'; exit 77; }; exec dbus-run-session -- /usr/bin/python3 \"$0\" \"$@\""
            ${CMAKE_CURRENT_LIST_DIR}/a11y_client.py ${case} $<TARGET_FILE:klw_exe>
            $<TARGET_FILE:ctl3dv2> ${CMAKE_SOURCE_DIR}/data)
  set_tests_properties(a11y_client.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
