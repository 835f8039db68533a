# The screenshot overlay's commands in the real app: a confirmed picture read back from the clipboard with xclip, and
# a region switched to recording, whose frame window lets clicks and the pixels of the window below through.
lk_desktop_test(overlay_commands python3 ${CMAKE_CURRENT_LIST_DIR}/overlay_commands.py $<TARGET_FILE:larkspurnote>
  $<TARGET_FILE:plain_window>)
