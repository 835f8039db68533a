# The popup's copy and replace commands in the real application with the real xclip and xdotool: the copied text on
# the clipboard and once in the history, and the replacement typed into another application's entry with the
# user's clipboard text put back.
lk_desktop_test(translate_clipboard_commands python3 ${CMAKE_CURRENT_LIST_DIR}/clipboard_commands.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:entry_window>)
