# The Debian package and `make install`/`make uninstall`, checked by a script from outside.
# They need the whole build, so they depend on every target being built (ctest runs after).
add_test(NAME Package.DebianPackage COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_tests.sh deb ${CMAKE_BINARY_DIR})
add_test(NAME Package.UninstallAfterSeveralPrefixes
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_tests.sh uninstall ${CMAKE_BINARY_DIR})
add_test(NAME Package.OneVersionSource
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/package_tests.sh version ${CMAKE_BINARY_DIR})
set_tests_properties(Package.DebianPackage Package.UninstallAfterSeveralPrefixes
                     Package.OneVersionSource PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 300)
