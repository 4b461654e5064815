# The host-file layer on its own, and the temporary drive every suite stands on.
add_executable(host_tests ${CMAKE_CURRENT_LIST_DIR}/host_tests.cpp
               ${CMAKE_CURRENT_LIST_DIR}/temp_drive_tests.cpp)
target_link_libraries(host_tests PRIVATE win31_host win31_base GTest::gtest_main)
gtest_discover_tests(host_tests)
