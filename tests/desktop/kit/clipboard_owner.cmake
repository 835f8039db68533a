# Another program that owns the clipboard with several formats at once, for the clipboard and panel tests.
add_executable(clipboard_owner ${CMAKE_CURRENT_LIST_DIR}/clipboard_owner.cpp)
target_link_libraries(clipboard_owner PRIVATE PkgConfig::GTK3)
