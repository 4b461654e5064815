# The session start-up (win31_session, `win`) and the installed desktop files.
add_executable(session_tests ${CMAKE_CURRENT_LIST_DIR}/session_tests.cpp)
target_link_libraries(session_tests PRIVATE win31_session win31_kernel PNG::PNG GTest::gtest_main)
# The icon's PNG is made in cmake/install.cmake, which is read after this file.
if(EXISTS ${PROJECT_SOURCE_DIR}/res/klw.ico)
  set(WIN31_TEST_HAS_ICON 1)
  add_dependencies(session_tests win31_icon_png)
else()
  set(WIN31_TEST_HAS_ICON 0)
endif()
target_compile_definitions(session_tests PRIVATE
  WIN_EXE="$<TARGET_FILE:win31_win>"
  ICON_TO_PNG="$<TARGET_FILE:win31_icon_to_png>"
  BUILD_DIR="${CMAKE_BINARY_DIR}"
  APP_ID="${WIN31_APP_ID}"
  HAS_ICON=${WIN31_TEST_HAS_ICON})
add_dependencies(session_tests win31_win win31_icon_to_png)
gtest_discover_tests(session_tests)
