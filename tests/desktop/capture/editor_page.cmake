# The screenshot editor page in the real application: opened from the overlay with "Edit in window" on the capture,
# a rectangle drawn and copied to the clipboard, the window closed and its capture file removed.
lk_desktop_test(editor_page python3 ${CMAKE_CURRENT_LIST_DIR}/editor_page.py $<TARGET_FILE:larkspurnote>)
