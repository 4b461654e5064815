# The paint handler's profile calls against reading the same files, as the files grow.
add_executable(repaint_bench ${CMAKE_CURRENT_LIST_DIR}/repaint_bench.cpp)
target_link_libraries(repaint_bench PRIVATE win31_kernel bench_data benchmark::benchmark)
set_target_properties(repaint_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
