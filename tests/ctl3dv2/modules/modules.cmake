# Variant 3-D libraries, each build/testmods/<variant>/ctl3dv2.dll, and a junk file of
# that name that is not a module at all.
set(CTL3D_VARIANTS
  noauto CTL3D_NO_AUTOSUBCLASS
  regfail CTL3D_REGISTER_FAILS
  autofail CTL3D_AUTOSUBCLASS_FAILS
  nounreg CTL3D_NO_UNREGISTER
  oldhook CTL3D_OLD_HOOK)
add_custom_target(ctl3d_testmods ALL)
while(CTL3D_VARIANTS)
  list(POP_FRONT CTL3D_VARIANTS variant define)
  add_library(ctl3d_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/ctl3d_variant.cpp
              $<TARGET_OBJECTS:ctl3d_look>)
  target_link_libraries(ctl3d_${variant} PRIVATE win31_ctl3dv2_internals win31_user_api win31_gdi_api)
  target_compile_definitions(ctl3d_${variant} PRIVATE ${define})
  target_link_options(ctl3d_${variant} PRIVATE -Wl,--allow-shlib-undefined)
  set_target_properties(ctl3d_${variant} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME "ctl3dv2.dll"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testmods/${variant}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(ctl3d_testmods ctl3d_${variant})
endwhile()
configure_file(${CMAKE_CURRENT_LIST_DIR}/junk-ctl3dv2.dll
               ${CMAKE_BINARY_DIR}/testmods/junk/ctl3dv2.dll COPYONLY)
