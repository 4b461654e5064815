# The fuzz targets, one per parser of outside input.  Included by fuzz/CMakeLists.txt (the
# libFuzzer programs) and by tests/fuzz/fuzz.cmake (the replay test), so both build the same
# sources against the same libraries.
#
# win31_fuzz_library(NAME) makes win31_fuzz_NAME, a static library whose entry point is
# renamed to win31_fuzz_NAME so that one replay binary can hold every target.
#
# A target's seeds are the files of corpus/NAME/ and those that NAME.seeds lists from the
# rest of the tree; the replay test and scripts/fuzz.sh read the list when they run.
set(WIN31_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(WIN31_FUZZ_TOP ${WIN31_FUZZ_DIR}/.. ABSOLUTE)

# libmspack comes with the test packages (scripts/deps.sh test); a plain `make` configures
# the tests too, so without it the SZDD target is left out rather than failing the build.
find_library(WIN31_MSPACK_LIBRARY mspack)

# The resource compiler is an executable; its parser is compiled in directly, once, for
# the two targets that use it, and the blob reader comes with the window system.  The file
# is included from two folders; variables are per folder, targets are not.
if(NOT TARGET win31_fuzz_rc_sources)
  add_library(win31_fuzz_rc_sources STATIC
    ${WIN31_FUZZ_TOP}/tools/rc/script.cpp ${WIN31_FUZZ_TOP}/tools/rc/icon_file.cpp
    ${WIN31_FUZZ_TOP}/tools/rc/blob.cpp)
  target_include_directories(win31_fuzz_rc_sources PUBLIC ${WIN31_FUZZ_TOP}/tools/rc)
  target_link_libraries(win31_fuzz_rc_sources PUBLIC win31_user)
endif()

set(WIN31_FUZZ_TARGETS profile path rc resblob help)
if(WIN31_MSPACK_LIBRARY)
  list(PREPEND WIN31_FUZZ_TARGETS szdd)
endif()
set(WIN31_FUZZ_LIBS_szdd win31_lzexpand ${WIN31_MSPACK_LIBRARY})
set(WIN31_FUZZ_LIBS_profile win31_kernel)
set(WIN31_FUZZ_LIBS_path win31_kernel)
set(WIN31_FUZZ_LIBS_rc win31_fuzz_rc_sources)
set(WIN31_FUZZ_LIBS_resblob win31_fuzz_rc_sources)
set(WIN31_FUZZ_DEFS_rc WIN31_INCLUDE="${WIN31_FUZZ_TOP}/platform/include"
                       WIN31_ICON="${WIN31_FUZZ_TOP}/res/klw.ico")
set(WIN31_FUZZ_LIBS_help win31_winhelp)

# Links and definitions of target NAME onto an existing CMake target.
function(win31_fuzz_setup target name)
  target_include_directories(${target} PRIVATE ${WIN31_FUZZ_DIR})
  target_link_libraries(${target} PRIVATE win31_headers ${WIN31_FUZZ_LIBS_${name}})
  target_compile_definitions(${target} PRIVATE ${WIN31_FUZZ_DEFS_${name}})
endfunction()

function(win31_fuzz_library name)
  add_library(win31_fuzz_${name} STATIC ${WIN31_FUZZ_DIR}/${name}_fuzz.cpp)
  win31_fuzz_setup(win31_fuzz_${name} ${name})
  target_compile_definitions(win31_fuzz_${name} PRIVATE WIN31_FUZZ_ENTRY=win31_fuzz_${name})
  # The libraries' own dependencies must reach whatever links the fuzz library.
  target_link_libraries(win31_fuzz_${name} PUBLIC ${WIN31_FUZZ_LIBS_${name}})
endfunction()
