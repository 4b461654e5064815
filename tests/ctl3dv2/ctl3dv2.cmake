# The 3-D controls library, and the variants of it that the program's tests load.
include(${CMAKE_CURRENT_LIST_DIR}/modules/modules.cmake)

# The real library loaded into an executable that exports the whole window system and gdi,
# as klw.exe does.
add_executable(ctl3d_tests ${CMAKE_CURRENT_LIST_DIR}/ctl3d_tests.cpp)
set_target_properties(ctl3d_tests PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(ctl3d_tests PRIVATE
  -Wl,--whole-archive win31_user win31_gdi -Wl,--no-whole-archive
  win31_user win31_gdi win31_display win31_kernel win31_user_internals ${CMAKE_DL_LIBS}
  GTest::gtest_main)
target_compile_definitions(ctl3d_tests PRIVATE CTL3D_DLL="$<TARGET_FILE:ctl3dv2>")
add_dependencies(ctl3d_tests ctl3dv2)
gtest_discover_tests(ctl3d_tests)
