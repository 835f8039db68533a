# An image owner that stops answering mid-transfer: not an empty clipboard, not read again, the next copy stored.
lk_desktop_test(clipboard_stall python3 ${CMAKE_CURRENT_LIST_DIR}/clipboard_stall.py $<TARGET_FILE:larkspurnote>
  $<TARGET_FILE:stalled_owner>)
