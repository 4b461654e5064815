# `make deb`: build/french-lumwick_<version>_<arch>.deb through CPack's DEB generator.
# Installed under /usr: bin/klw and bin/win, the binary files in lib/french-lumwick, the
# data in share/french-lumwick, stripped.  SDL2, ncurses and the bitmap fonts are opened
# only at run time, so no library link names them: they are stated here by package name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME french-lumwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The French Lumwick developers")
set(CPACK_PACKAGE_CONTACT "The French Lumwick developers <lumwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "French word of the day, in a Windows 3.1 dialog")
# The long description: CPack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION
"French Lumwick shows one French word with its English meaning at every
start, in a small dialog of its time; Next Word and Previous Word step
through the list.  It runs on a small Windows 3.1 of its own: in a window,
in a terminal, or printed as one line of text where nothing can show a
window.  The win command starts it again at every login when its Show on
Startup box is ticked.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, libncursesw6, fonts-wine, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
