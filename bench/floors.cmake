# The side-by-side harness of bench/floors.sh and the floors it holds the program against.
foreach(tool alternate file_floor floor_launcher)
  add_executable(bench_${tool} ${CMAKE_CURRENT_LIST_DIR}/${tool}.c)
  set_target_properties(bench_${tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
