# The selection hotkey and its popup in the real application under openbox: created on the first press and shown
# once its page is ready, its place and size, hidden on a focus loss unless pinned, a burst of moves written once;
# and the same place and size in device pixels on a screen drawn at scale 2.
lk_desktop_test(translate_selection_popup python3 ${CMAKE_CURRENT_LIST_DIR}/selection_popup.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:plain_window>)
lk_desktop_test(translate_selection_popup_scaled python3 ${CMAKE_CURRENT_LIST_DIR}/selection_popup.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:plain_window> --scaled)
set_property(TEST translate_selection_popup_scaled APPEND PROPERTY ENVIRONMENT "LK_DESKTOP_SCREEN=3840x2160")
