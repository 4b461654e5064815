# LZ expansion: LZCopy in-process against libmspack and a plain copy, and lz_expand, the
# whole-process form timed against msexpand.
add_executable(bench_lz_expand ${CMAKE_CURRENT_LIST_DIR}/lz_expand.cpp)
target_link_libraries(bench_lz_expand PRIVATE win31_lzexpand win31_kernel)
set_target_properties(bench_lz_expand PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

find_path(BENCH_MSPACK_INCLUDE mspack.h)
find_library(BENCH_MSPACK_LIBRARY mspack)
if(BENCH_MSPACK_INCLUDE AND BENCH_MSPACK_LIBRARY)
  add_executable(lz_bench ${CMAKE_CURRENT_LIST_DIR}/lz_bench.cpp)
  target_include_directories(lz_bench PRIVATE ${BENCH_MSPACK_INCLUDE})
  target_link_libraries(lz_bench PRIVATE win31_lzexpand win31_kernel ${BENCH_MSPACK_LIBRARY}
                        benchmark::benchmark)
  set_target_properties(lz_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
