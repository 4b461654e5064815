# Run by `cmake --install`: writes a desktop entry whose Exec names a program of the
# prefix being installed to, which may differ from the one configured (--prefix).
#   TEMPLATE  the .desktop.in file, with @DESKTOP_EXEC@ where the command goes
#   PROGRAM   the program's path below the prefix (bin/klw)
#   OUTPUT    where to write the entry before it is installed
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(program "${prefix}/${PROGRAM}")
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "cannot name ${program} in a desktop entry")
endif()

# One argument of an Exec key: quoted when it holds a reserved character, '%' doubled, and
# then escaped once more as a string value.
set(argument "${program}")
string(REPLACE "%" "%%" argument "${argument}")
if(argument MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" argument "${argument}")
  set(argument "\"${argument}\"")
endif()
string(REPLACE "\\" "\\\\" DESKTOP_EXEC "${argument}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
