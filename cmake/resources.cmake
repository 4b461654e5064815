# win31_add_resources(TARGET SCRIPT.rc): compiles the script with tools/rc at build time and
# embeds the result in TARGET.  The generated source registers the resources from a static
# initialiser, so TARGET should be an executable or a shared library (an object in a static
# library would be dropped by the linker).  The compiler writes a depfile naming every file
# the script read (included headers, icons), so editing any of them recompiles it.
get_filename_component(WIN31_RESOURCES_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(win31_add_resources target script)
  get_filename_component(script_path ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(script_stem ${script_path} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources)
  set(out ${out_dir}/${script_stem}.rc.cpp)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${out}
    COMMAND win31_rc -I ${WIN31_RESOURCES_ROOT}/platform/include -d ${out}.d -o ${out}
            ${script_path}
    DEPENDS ${script_path} win31_rc
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${script_stem}.rc for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES
    INCLUDE_DIRECTORIES "${WIN31_RESOURCES_ROOT}/platform;${WIN31_RESOURCES_ROOT}/platform/include")
endfunction()
