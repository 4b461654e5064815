# `make install` / `cmake --install build [--prefix DIR]`: the launcher and `win` into bin/,
# the program's binary files into lib/french-lumwick/ and its data into
# share/french-lumwick/ (where the launcher looks for them), the menu entry, the icons, the
# AppStream metainfo, the man pages and the documents into the desktop's shared folders.
# Each install into a prefix leaves a manifest of its own in the build folder (or the
# folder WIN31_INSTALL_MANIFESTS names), which `make uninstall` (cmake/uninstall.cmake)
# works through for every prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where make install puts the program" FORCE)
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The folders an install may make, parents before children; which of them were missing
# is noted first, so that uninstalling removes only the folders installing made.
set(WIN31_INSTALL_FOLDERS bin lib lib/french-lumwick lib/french-lumwick/sdl-no-sound share
    share/french-lumwick
    share/applications share/icons share/icons/hicolor share/metainfo share/man share/man/man1
    share/doc share/doc/french-lumwick)
foreach(size 32 64 128)
  list(APPEND WIN31_INSTALL_FOLDERS share/icons/hicolor/${size}x${size}
       share/icons/hicolor/${size}x${size}/apps)
endforeach()
set(WIN31_MANIFESTS ${CMAKE_BINARY_DIR}/install-manifests)
install(CODE "
  set(WIN31_MADE_FOLDERS)
  foreach(folder ${WIN31_INSTALL_FOLDERS})
    if(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${folder}\")
      list(APPEND WIN31_MADE_FOLDERS \"\${CMAKE_INSTALL_PREFIX}/\${folder}\")
    endif()
  endforeach()
  ")

install(TARGETS klw_launcher win31_win RUNTIME DESTINATION bin)
install(TARGETS klw_exe RUNTIME DESTINATION lib/french-lumwick)
install(FILES ${CMAKE_BINARY_DIR}/dist/ctl3dv2.dll DESTINATION lib/french-lumwick)
# The placeholders SDL is given in place of libraries it never uses here
# (platform/display/sdl/library.cpp).
get_property(WIN31_PLACEHOLDER_TARGETS GLOBAL PROPERTY WIN31_SDL_PLACEHOLDERS)
if(WIN31_PLACEHOLDER_TARGETS)
  install(TARGETS ${WIN31_PLACEHOLDER_TARGETS} LIBRARY DESTINATION lib/french-lumwick/sdl-no-sound
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES ${CMAKE_BINARY_DIR}/dist/words.dat ${CMAKE_BINARY_DIR}/dist/klw.hlp
        DESTINATION share/french-lumwick)

# The version, its date and the application's id (top CMakeLists.txt) reach every file that
# names them from here: the menu entry, the metainfo, the man pages and the changelog.
# The changelog wants the date as RFC 2822, whose weekday is worked out here (Sakamoto).
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" WIN31_DATE_OK
       "${WIN31_RELEASE_DATE}")
if(NOT WIN31_DATE_OK)
  message(FATAL_ERROR "WIN31_RELEASE_DATE must be YYYY-MM-DD, not '${WIN31_RELEASE_DATE}'")
endif()
set(WIN31_YEAR ${CMAKE_MATCH_1})
set(WIN31_MONTH_TEXT ${CMAKE_MATCH_2})
set(WIN31_DAY_TEXT ${CMAKE_MATCH_3})
string(REGEX REPLACE "^0" "" WIN31_MONTH "${WIN31_MONTH_TEXT}")
string(REGEX REPLACE "^0" "" WIN31_DAY "${WIN31_DAY_TEXT}")
set(WIN31_MONTH_OFFSETS 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR WIN31_MONTH_INDEX "${WIN31_MONTH} - 1")
list(GET WIN31_MONTH_OFFSETS ${WIN31_MONTH_INDEX} WIN31_MONTH_OFFSET)
set(WIN31_Y ${WIN31_YEAR})
if(WIN31_MONTH LESS 3)
  math(EXPR WIN31_Y "${WIN31_Y} - 1")
endif()
math(EXPR WIN31_WEEKDAY_INDEX "(${WIN31_Y} + ${WIN31_Y} / 4 - ${WIN31_Y} / 100 + ${WIN31_Y} / 400 + ${WIN31_MONTH_OFFSET} + ${WIN31_DAY}) % 7")
set(WIN31_WEEKDAYS Sun Mon Tue Wed Thu Fri Sat)
list(GET WIN31_WEEKDAYS ${WIN31_WEEKDAY_INDEX} WIN31_WEEKDAY)
set(WIN31_MONTH_NAMES Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET WIN31_MONTH_NAMES ${WIN31_MONTH_INDEX} WIN31_MONTH_NAME)
set(WIN31_RELEASE_DATE_RFC2822
    "${WIN31_WEEKDAY}, ${WIN31_DAY_TEXT} ${WIN31_MONTH_NAME} ${WIN31_YEAR} 08:00:00 +0000")
foreach(doc man/klw.1 man/win.1 changelog)
  configure_file(${PROJECT_SOURCE_DIR}/install/${doc}.in ${CMAKE_BINARY_DIR}/install/${doc} @ONLY)
endforeach()
set(WIN31_METAINFO ${CMAKE_BINARY_DIR}/install/${WIN31_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/install/metainfo.xml.in ${WIN31_METAINFO} @ONLY)

# The menu entry names the launcher of the prefix installed to, known only at install time.
set(WIN31_MENU_ENTRY ${CMAKE_BINARY_DIR}/install/${WIN31_APP_ID}.desktop)
install(CODE "
  set(TEMPLATE \"${PROJECT_SOURCE_DIR}/install/klw.desktop.in\")
  set(WIN31_APP_ID \"${WIN31_APP_ID}\")
  set(PROGRAM bin/klw)
  set(OUTPUT \"${WIN31_MENU_ENTRY}\")
  include(\"${PROJECT_SOURCE_DIR}/install/desktop_entry.cmake\")
  " COMPONENT desktop)
install(FILES ${WIN31_MENU_ENTRY} DESTINATION share/applications COMPONENT desktop)
install(FILES ${WIN31_METAINFO} DESTINATION share/metainfo COMPONENT desktop)

add_executable(win31_icon_to_png ${PROJECT_SOURCE_DIR}/install/icon_to_png.cpp)
set_target_properties(win31_icon_to_png PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
find_package(PNG REQUIRED)
target_link_libraries(win31_icon_to_png PRIVATE PNG::PNG)

set(WIN31_ICON ${PROJECT_SOURCE_DIR}/res/klw.ico)
if(EXISTS ${WIN31_ICON})
  # 32 pixels as drawn; 64 and 128 each pixel repeated, so they stay sharp.
  set(WIN31_ICON_PNGS)
  foreach(scale 1 2 4)
    math(EXPR size "32 * ${scale}")
    set(png ${CMAKE_BINARY_DIR}/install/icons/${size}/french-lumwick.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install/icons/${size}
      COMMAND win31_icon_to_png ${WIN31_ICON} ${png} ${scale}
      DEPENDS win31_icon_to_png ${WIN31_ICON}
      COMMENT "Converting the program's icon for the icon theme (${size} pixels)")
    list(APPEND WIN31_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  endforeach()
  add_custom_target(win31_icon_png ALL DEPENDS ${WIN31_ICON_PNGS})
else()
  message(STATUS "res/klw.ico not there yet: the icon theme gets no icon")
endif()

# Man pages and the changelog compressed as Debian wants them, without a time stamp.
find_program(WIN31_GZIP gzip REQUIRED)
set(WIN31_GZIPPED)
foreach(doc install/man/klw.1 install/man/win.1 install/changelog)
  get_filename_component(name ${doc} NAME)
  set(out ${CMAKE_BINARY_DIR}/install/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${WIN31_GZIP} -9nc ${CMAKE_BINARY_DIR}/${doc} > ${out}
    DEPENDS ${CMAKE_BINARY_DIR}/${doc}
    COMMENT "Compressing ${name}")
  list(APPEND WIN31_GZIPPED ${out})
endforeach()
add_custom_target(win31_docs ALL DEPENDS ${WIN31_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/install/klw.1.gz ${CMAKE_BINARY_DIR}/install/win.1.gz
        DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/install/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz
        DESTINATION share/doc/french-lumwick)

# Last: what this install put into this prefix, for `make uninstall`.  A package build
# (DESTDIR or CPack's staging) installs nothing on this machine and leaves no manifest.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/_CPack_Packages/\")
    string(MD5 tag \"\${CMAKE_INSTALL_PREFIX}\")
    set(manifests \"${WIN31_MANIFESTS}\")
    if(NOT \"\$ENV{WIN31_INSTALL_MANIFESTS}\" STREQUAL \"\")
      set(manifests \"\$ENV{WIN31_INSTALL_MANIFESTS}\")
    endif()
    set(manifest \"\${manifests}/\${tag}.txt\")
    set(lines \"prefix \${CMAKE_INSTALL_PREFIX}\\n\")
    if(EXISTS \"\${manifest}\")
      file(STRINGS \"\${manifest}\" kept REGEX \"^folder \")
      foreach(line \${kept})
        string(APPEND lines \"\${line}\\n\")
      endforeach()
    endif()
    foreach(folder \${WIN31_MADE_FOLDERS})
      string(APPEND lines \"folder \${folder}\\n\")
    endforeach()
    foreach(file \${CMAKE_INSTALL_MANIFEST_FILES})
      string(APPEND lines \"file \${file}\\n\")
    endforeach()
    file(MAKE_DIRECTORY \"\${manifests}\")
    file(WRITE \"\${manifest}\" \"\${lines}\")
  endif()
  ")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFESTS=${WIN31_MANIFESTS} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing what every install from this build put in place")

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
