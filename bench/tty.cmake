# The terminal presenter's first frame on a raw pty, against a peer (bench/tty_first_frame.c).
add_executable(bench_tty_first_frame ${CMAKE_CURRENT_LIST_DIR}/tty_first_frame.c)
target_link_libraries(bench_tty_first_frame PRIVATE util)
set_target_properties(bench_tty_first_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
