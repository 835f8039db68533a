# The screenshot hotkey of the real application: the real grab, the full-screen overlay, the click-through capture
# frame, and the failure without any grab program.
lk_desktop_test(area_selection ${CMAKE_CURRENT_LIST_DIR}/area_selection.sh $<TARGET_FILE:larkspurnote>)
# The real grab has the application's 3 s limit; beside a full parallel run it outlasted it every time, so this
# test runs alone.
set_tests_properties(area_selection PROPERTIES RUN_SERIAL TRUE)
