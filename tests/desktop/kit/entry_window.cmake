# A window with one text entry that reports its text, for the tests that paste into another application.
add_executable(entry_window ${CMAKE_CURRENT_LIST_DIR}/entry_window.cpp)
target_link_libraries(entry_window PRIVATE PkgConfig::GTK3)
