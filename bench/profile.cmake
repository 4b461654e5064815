# The profile functions beside the floor (reading the file alone) and beside inih's parser
# on the same file.  inih is linked here only, never into the platform.
find_path(WIN31_INIH_INCLUDE_DIR ini.h)
find_library(WIN31_INIH_LIBRARY inih)
add_executable(profile_bench ${CMAKE_CURRENT_LIST_DIR}/profile_bench.cpp)
set_target_properties(profile_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_link_libraries(profile_bench PRIVATE win31_kernel benchmark::benchmark)
if(WIN31_INIH_INCLUDE_DIR AND WIN31_INIH_LIBRARY)
  target_include_directories(profile_bench PRIVATE ${WIN31_INIH_INCLUDE_DIR})
  target_link_libraries(profile_bench PRIVATE ${WIN31_INIH_LIBRARY})
  target_compile_definitions(profile_bench PRIVATE WIN31_BENCH_INIH=1)
endif()
