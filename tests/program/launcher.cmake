# The launcher and the installed program's first start, its upgrades and the login start.
# The launcher's SHA-256 checks the record's hashes, and is tested on its own.
add_executable(launcher_tests ${CMAKE_CURRENT_LIST_DIR}/launcher_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/upgrade_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/login_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/sha256_tests.cpp
               ${PROJECT_SOURCE_DIR}/launcher/sha256.cpp)
# The program's own header gives the tests its control ids.
target_include_directories(launcher_tests PRIVATE ${PROJECT_SOURCE_DIR}/src
                           ${PROJECT_SOURCE_DIR}/launcher)
target_link_libraries(launcher_tests PRIVATE win31_headers GTest::gtest_main)
target_compile_definitions(launcher_tests PRIVATE
  LAUNCHER_EXE="$<TARGET_FILE:klw_launcher>"
  KLW_EXE="$<TARGET_FILE:klw_exe>"
  WIN_EXE="$<TARGET_FILE:win31_win>"
  # The library as an installation expands it: stripped before it was compressed.
  CTL3D_DLL="${CMAKE_BINARY_DIR}/stripped/ctl3dv2.dll"
  DATA_DIR="${PROJECT_SOURCE_DIR}/data"
  DIST_DIR="${CMAKE_BINARY_DIR}/dist")
add_dependencies(launcher_tests klw_launcher klw_exe win31_win ctl3dv2_dist klw_data)
gtest_discover_tests(launcher_tests PROPERTIES TIMEOUT 120)

# What the platform starts, under the trust rule: win's entries and the launcher's klw.exe,
# with a second user swapping names where the machine allows one.
add_executable(exec_trust_tests ${CMAKE_CURRENT_LIST_DIR}/exec_trust_tests.cpp)
target_link_libraries(exec_trust_tests PRIVATE GTest::gtest_main)
target_compile_definitions(exec_trust_tests PRIVATE
  LAUNCHER_EXE="$<TARGET_FILE:klw_launcher>"
  WIN_EXE="$<TARGET_FILE:win31_win>")
add_dependencies(exec_trust_tests klw_launcher klw_exe win31_win ctl3dv2_dist klw_data)
gtest_discover_tests(exec_trust_tests PROPERTIES TIMEOUT 200)
