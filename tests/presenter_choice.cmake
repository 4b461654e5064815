# How a program picks its presenter when the one asked for cannot start, seen from outside:
# the line that says so, and that it is said again once a terminal is given back.
if(TARGET klw_exe)
  add_executable(presenter_choice_tests presenter_choice_tests.cpp)
  target_include_directories(presenter_choice_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(presenter_choice_tests PRIVATE GTest::gtest_main)
  target_compile_definitions(presenter_choice_tests PRIVATE
    KLW_EXE="$<TARGET_FILE:klw_exe>" CTL3D_DLL="$<TARGET_FILE:ctl3dv2>")
  add_dependencies(presenter_choice_tests klw_exe ctl3dv2)
  gtest_discover_tests(presenter_choice_tests PROPERTIES TIMEOUT 120)
endif()
