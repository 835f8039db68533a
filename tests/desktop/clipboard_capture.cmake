# Clipboard history in the real application: copies by other programs stored, the panel told, the rest left out.
add_executable(clipboard_owner ${CMAKE_CURRENT_LIST_DIR}/clipboard_owner.cpp)
target_link_libraries(clipboard_owner PRIVATE PkgConfig::GTK3)
lk_desktop_test(clipboard_capture python3 ${CMAKE_CURRENT_LIST_DIR}/clipboard_capture.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:clipboard_owner>)
