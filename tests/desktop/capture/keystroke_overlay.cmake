# The keystroke overlay in the real app with the real xinput: what xdotool types and clicks reaches the queue once
# each, and the overlay window stays above the others.
lk_desktop_test(keystroke_overlay python3 ${CMAKE_CURRENT_LIST_DIR}/keystroke_overlay.py $<TARGET_FILE:larkspurnote>)
