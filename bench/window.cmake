# The real window's figures: an Xlib harness that times a program's first window, the bare
# SDL2 program that is the floor of the dependency, and the headless start's I/O floor.
add_executable(bench_io_floor ${CMAKE_CURRENT_LIST_DIR}/io_floor.c)
set_target_properties(bench_io_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

find_package(X11)
find_library(BENCH_SDL2_LIBRARY SDL2)
if(X11_FOUND)
  add_executable(bench_window_harness ${CMAKE_CURRENT_LIST_DIR}/window_harness.c)
  target_include_directories(bench_window_harness PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(bench_window_harness PRIVATE ${X11_LIBRARIES})
  set_target_properties(bench_window_harness PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
if(BENCH_SDL2_LIBRARY)
  add_executable(bench_sdl_bare ${CMAKE_CURRENT_LIST_DIR}/sdl_bare.c)
  target_link_libraries(bench_sdl_bare PRIVATE ${BENCH_SDL2_LIBRARY})
  set_target_properties(bench_sdl_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
