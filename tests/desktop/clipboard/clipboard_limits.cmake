# Copies the history must take apart first: oversized pictures refused before decoding, texts with a NUL kept whole.
lk_desktop_test(clipboard_limits python3 ${CMAKE_CURRENT_LIST_DIR}/clipboard_limits.py $<TARGET_FILE:larkspurnote>
  $<TARGET_FILE:clipboard_owner>)
