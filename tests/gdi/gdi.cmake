# Drawing (platform/gdi).  The text tests hold the drawing to FreeType's own rendering of the
# font files, so they link FreeType themselves (the platform only opens it with dlopen).
add_executable(gdi_tests ${CMAKE_CURRENT_LIST_DIR}/gdi_tests.cpp)
target_link_libraries(gdi_tests PRIVATE win31_gdi PNG::PNG Freetype::Freetype GTest::gtest_main)
gtest_discover_tests(gdi_tests)
