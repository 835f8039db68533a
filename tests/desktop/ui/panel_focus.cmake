# The panel's placement, focus and hide-on-blur, and the clip context menu, in the real application under openbox.
lk_desktop_test(panel_focus python3 ${CMAKE_CURRENT_LIST_DIR}/panel_focus.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:clipboard_owner>)
