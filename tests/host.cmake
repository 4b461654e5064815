# The host-file layer on its own.
add_executable(host_tests host_tests.cpp temp_drive_tests.cpp)
target_link_libraries(host_tests PRIVATE win31_host win31_base GTest::gtest_main)
gtest_discover_tests(host_tests)
