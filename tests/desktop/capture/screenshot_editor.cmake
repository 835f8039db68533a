# The screenshot editor's native side in the real app: the picture copy command read back with xclip, and the rebound
# screenshot hotkey with fake desktop screenshot tools opening the editor window.
lk_desktop_test(screenshot_editor python3 ${CMAKE_CURRENT_LIST_DIR}/screenshot_editor.py $<TARGET_FILE:larkspurnote>)
