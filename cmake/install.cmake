# `make install` / `cmake --install build [--prefix DIR]`: the launcher and `win` into bin/,
# the program's files into share/french-lumwick/ (where the launcher looks for them), the
# menu entry and the icon into the desktop's shared folders.  Uninstalling: see
# install/README.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where make install puts the program" FORCE)
endif()

if(TARGET klw_launcher)
  install(TARGETS klw_launcher RUNTIME DESTINATION bin)
endif()
install(TARGETS win31_win RUNTIME DESTINATION bin)
if(TARGET klw_exe)
  install(TARGETS klw_exe RUNTIME DESTINATION share/french-lumwick)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/dist/ DESTINATION share/french-lumwick)
endif()

# The menu entry names the launcher of the prefix installed to, known only at install time.
set(WIN31_MENU_ENTRY ${CMAKE_BINARY_DIR}/install/french-lumwick.desktop)
install(CODE "
  set(TEMPLATE \"${PROJECT_SOURCE_DIR}/install/klw.desktop.in\")
  set(PROGRAM bin/klw)
  set(OUTPUT \"${WIN31_MENU_ENTRY}\")
  include(\"${PROJECT_SOURCE_DIR}/install/desktop_entry.cmake\")
  " COMPONENT desktop)
install(FILES ${WIN31_MENU_ENTRY} DESTINATION share/applications COMPONENT desktop)

add_executable(win31_icon_to_png ${PROJECT_SOURCE_DIR}/install/icon_to_png.cpp)
set_target_properties(win31_icon_to_png PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
find_package(PNG REQUIRED)
target_link_libraries(win31_icon_to_png PRIVATE PNG::PNG)

set(WIN31_ICON ${PROJECT_SOURCE_DIR}/res/klw.ico)
if(EXISTS ${WIN31_ICON})
  set(WIN31_ICON_PNG ${CMAKE_BINARY_DIR}/install/french-lumwick.png)
  add_custom_command(OUTPUT ${WIN31_ICON_PNG}
    COMMAND win31_icon_to_png ${WIN31_ICON} ${WIN31_ICON_PNG}
    DEPENDS win31_icon_to_png ${WIN31_ICON}
    COMMENT "Converting the program's icon for the icon theme")
  add_custom_target(win31_icon_png ALL DEPENDS ${WIN31_ICON_PNG})
  install(FILES ${WIN31_ICON_PNG} DESTINATION share/icons/hicolor/32x32/apps COMPONENT desktop)
else()
  message(STATUS "res/klw.ico not there yet: the icon theme gets no icon")
endif()
