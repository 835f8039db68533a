# A flat-coloured window at a given place that reports its clicks, for the tests that look or click through the
# application's see-through windows.
add_executable(plain_window ${CMAKE_CURRENT_LIST_DIR}/plain_window.cpp)
target_link_libraries(plain_window PRIVATE PkgConfig::GTK3)
