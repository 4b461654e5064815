# The kernel: drives and DOS paths, DOS file handles, the profile functions, modules.
# Two builds of one tiny loadable module, told apart by the tag they return, let the module
# tests see which file LoadLibrary picked.
foreach(tag 1 2)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/kernel_test_module_${tag}.c
       CONTENT "int KernelTestModuleTag(void) { return ${tag}; }\n")
  add_library(kernel_test_module_${tag} MODULE ${CMAKE_CURRENT_BINARY_DIR}/kernel_test_module_${tag}.c)
  set_target_properties(kernel_test_module_${tag} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests PREFIX "" SUFFIX ".dll")
endforeach()

add_executable(kernel_tests ${CMAKE_CURRENT_LIST_DIR}/path_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/profile_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/module_tests.cpp)
target_link_libraries(kernel_tests PRIVATE win31_kernel win31_kernel_internals GTest::gtest_main)
target_compile_definitions(kernel_tests PRIVATE
  KERNEL_TEST_DATA="${WIN31_TEST_DATA}"
  TEST_MODULE_1="$<TARGET_FILE:kernel_test_module_1>"
  TEST_MODULE_2="$<TARGET_FILE:kernel_test_module_2>")
add_dependencies(kernel_tests kernel_test_module_1 kernel_test_module_2)
gtest_discover_tests(kernel_tests)
