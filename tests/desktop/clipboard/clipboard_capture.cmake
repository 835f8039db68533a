# Clipboard history in the real application: copies by other programs stored, the panel told, the rest left out.
lk_desktop_test(clipboard_capture python3 ${CMAKE_CURRENT_LIST_DIR}/clipboard_capture.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:clipboard_owner>)
