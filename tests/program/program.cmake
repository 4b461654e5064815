# The program: ChangeStr on its own, and klw.exe driven through the automation interface
# (start-up, the dialog, the exit-time save, the 3-D set-up, load, faults, hostile files,
# the text presenter); then the launcher and `win` (launcher.cmake).
add_executable(chngestr_tests ${CMAKE_CURRENT_LIST_DIR}/chngestr_tests.cpp)
target_link_libraries(chngestr_tests PRIVATE klw_routines GTest::gtest_main)
gtest_discover_tests(chngestr_tests)

# The program built without its dialog template, for the start that cannot show it.
add_executable(klw_nomain ${PROJECT_SOURCE_DIR}/src/klw.cpp ${PROJECT_SOURCE_DIR}/src/lw.cpp
               ${PROJECT_SOURCE_DIR}/src/ctrl3dv2.cpp ${PROJECT_SOURCE_DIR}/src/chngestr.cpp)
set_target_properties(klw_nomain PROPERTIES SUFFIX ".exe"
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(klw_nomain PRIVATE win31_platform)
# The program's own sources, so the program's warnings rather than the tests'.
set_property(TARGET klw_nomain PROPERTY COMPILE_OPTIONS ${WIN31_BASE_OPTIONS} ${WIN31_PROGRAM_WARNINGS})
target_compile_options(klw_nomain PRIVATE -Wno-cast-function-type -Wno-conversion-null)
win31_add_resources(klw_nomain ${WIN31_TEST_DATA}/klw-nomain.rc)

set(program_tests_sources program_tests exit_save_tests ctl3d_setup_tests robustness_tests
    boundary_tests text_mode_tests)
list(TRANSFORM program_tests_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM program_tests_sources APPEND .cpp)
add_executable(program_tests ${program_tests_sources})
set_target_properties(program_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(program_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(program_tests PRIVATE win31_headers GTest::gtest_main)
target_compile_definitions(program_tests PRIVATE
  KLW_EXE="$<TARGET_FILE:klw_exe>"
  KLW_NOMAIN_EXE="$<TARGET_FILE:klw_nomain>"
  CTL3D_DLL="$<TARGET_FILE:ctl3dv2>"
  BUILD_DIR="${CMAKE_BINARY_DIR}"
  COMPRESS_EXE="$<TARGET_FILE:szdd_compress>"
  DATA_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(program_tests klw_exe klw_nomain ctl3dv2 szdd_compress ctl3d_testmods)
gtest_discover_tests(program_tests PROPERTIES TIMEOUT 120)

include(${CMAKE_CURRENT_LIST_DIR}/launcher.cmake)
