# Replays every committed fuzz input (fuzz/corpus/<target>/, fuzz/regressions/<target>/)
# through the fuzz targets built without libFuzzer, one test per input, so the ordinary and
# the sanitizer builds both prove that no known input crashes or breaks a property.
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)

set(fuzz_replay_entries "")
foreach(name ${WIN31_FUZZ_TARGETS})
  win31_fuzz_library(${name})
  string(APPEND fuzz_replay_entries "WIN31_FUZZ_REPLAY(${name})\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzz_replay_entries.inc
     CONTENT "${fuzz_replay_entries}")

add_executable(fuzz_replay_tests ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_tests.cpp)
target_include_directories(fuzz_replay_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
list(TRANSFORM WIN31_FUZZ_TARGETS PREPEND win31_fuzz_ OUTPUT_VARIABLE fuzz_replay_libs)
target_link_libraries(fuzz_replay_tests PRIVATE ${fuzz_replay_libs} GTest::gtest_main)
target_compile_definitions(fuzz_replay_tests PRIVATE FUZZ_INPUTS="${WIN31_FUZZ_DIR}"
                                                   FUZZ_TOP="${WIN31_FUZZ_TOP}")
# Listed when ctest runs, so a newly saved input is replayed without a rebuild.
gtest_discover_tests(fuzz_replay_tests DISCOVERY_MODE PRE_TEST)
