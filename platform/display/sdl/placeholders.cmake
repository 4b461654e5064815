# Placeholders for libraries SDL is linked with that the program never uses (sdl/library.cpp
# says why), the sound libraries first among them, made from the SDL and the libraries of
# the build machine into build/sdl-no-sound/, each named by the soname it stands in for.  A
# machine without them builds none, and SDL loads as it stands.  The targets are in the
# global property WIN31_SDL_PLACEHOLDERS, for the install.
find_library(WIN31_SDL2_SHARED NAMES libSDL2-2.0.so.0)
find_program(WIN31_READELF NAMES readelf)
# The sound libraries, and the console video driver's GBM and DRM.
set(WIN31_PLACEHOLDER_SONAMES libasound.so.2 libpulse.so.0 libsamplerate.so.0 libgbm.so.1 libdrm.so.2)
if(WIN31_SDL2_SHARED AND WIN31_READELF)
  set(made ${CMAKE_CURRENT_BINARY_DIR}/placeholders)
  foreach(soname ${WIN31_PLACEHOLDER_SONAMES})
    string(MAKE_C_IDENTIFIER ${soname} id)
    find_library(WIN31_REAL_${id} NAMES ${soname})
    if(NOT WIN31_REAL_${id})
      continue()
    endif()
    add_custom_command(OUTPUT ${made}/${soname}.c ${made}/${soname}.map
      COMMAND ${CMAKE_COMMAND} -E make_directory ${made}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sdl/placeholder.sh ${WIN31_READELF}
              ${WIN31_SDL2_SHARED} ${WIN31_REAL_${id}} ${made}/${soname}.c ${made}/${soname}.map
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sdl/placeholder.sh ${WIN31_SDL2_SHARED}
              ${WIN31_REAL_${id}}
      COMMENT "Making a placeholder for ${soname}"
      VERBATIM)
    add_library(win31_placeholder_${id} SHARED ${made}/${soname}.c)
    # The name is the soname: CMake gives a library with no version its file name as soname.
    set_target_properties(win31_placeholder_${id} PROPERTIES PREFIX "" SUFFIX ""
                          OUTPUT_NAME ${soname} LINK_DEPENDS ${made}/${soname}.map
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sdl-no-sound)
    target_link_options(win31_placeholder_${id} PRIVATE
                        -Wl,--version-script=${made}/${soname}.map -Wl,--no-as-needed -lc
                        -Wl,-z,relro -Wl,-z,now)
    # Part of every program's build: a program that shows a window looks for them.
    add_dependencies(win31_display win31_placeholder_${id})
    set_property(GLOBAL APPEND PROPERTY WIN31_SDL_PLACEHOLDERS win31_placeholder_${id})
  endforeach()
  # Without the real PulseAudio library nothing SDL is linked with maps the session bus
  # library, and SDL's own opening of it meets this one, which has nothing in it.
  if(TARGET win31_placeholder_libpulse_so_0)
    add_library(win31_placeholder_bus SHARED ${CMAKE_CURRENT_SOURCE_DIR}/sdl/no_bus.c)
    set_target_properties(win31_placeholder_bus PROPERTIES PREFIX "" SUFFIX ""
                          OUTPUT_NAME libdbus-1.so.3
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sdl-no-sound)
    target_link_options(win31_placeholder_bus PRIVATE -Wl,--no-as-needed -lc
                        -Wl,-z,relro -Wl,-z,now)
    add_dependencies(win31_display win31_placeholder_bus)
    set_property(GLOBAL APPEND PROPERTY WIN31_SDL_PLACEHOLDERS win31_placeholder_bus)
  endif()
endif()
