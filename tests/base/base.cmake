# What every layer shares: the escaping of what is printed, the diagnostic line.
add_executable(base_tests ${CMAKE_CURRENT_LIST_DIR}/base_tests.cpp)
target_link_libraries(base_tests PRIVATE win31_base GTest::gtest_main)
gtest_discover_tests(base_tests)
