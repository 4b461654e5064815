# Small programs bench/run.sh drives: the input generator and whole-process readers of a
# profile key, ours (linking the kernel) and one around inih, timed beside git config.
add_library(bench_data INTERFACE)
target_include_directories(bench_data INTERFACE ${CMAKE_CURRENT_LIST_DIR})

add_executable(bench_mkdata ${CMAKE_CURRENT_LIST_DIR}/mkdata.cpp)
target_link_libraries(bench_mkdata PRIVATE bench_data)

add_executable(bench_profile_tool ${CMAKE_CURRENT_LIST_DIR}/profile_tool.cpp)
target_link_libraries(bench_profile_tool PRIVATE win31_kernel)
# Linked as the program is, so a run of it costs what a read in the program would.
if(NOT WIN31_SANITIZE)
  target_link_options(bench_profile_tool PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
endif()

find_path(BENCH_INIH_INCLUDE ini.h)
find_library(BENCH_INIH_LIBRARY inih)
if(BENCH_INIH_INCLUDE AND BENCH_INIH_LIBRARY)
  add_executable(bench_inih_get ${CMAKE_CURRENT_LIST_DIR}/inih_get.cpp)
  target_include_directories(bench_inih_get PRIVATE ${BENCH_INIH_INCLUDE})
  target_link_libraries(bench_inih_get PRIVATE ${BENCH_INIH_LIBRARY})
endif()

set_target_properties(bench_mkdata bench_profile_tool PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(TARGET bench_inih_get)
  set_target_properties(bench_inih_get PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# Preloaded into one diagnostic start-up run: the same run with its disk syncs skipped.
add_library(bench_nofsync MODULE ${CMAKE_CURRENT_LIST_DIR}/nofsync.c)
set_target_properties(bench_nofsync PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
                      PREFIX "" OUTPUT_NAME nofsync)
