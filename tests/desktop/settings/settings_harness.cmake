# The settings page in the page harness: policy, hotkey buttons, confirm dialog, tab keys, theme from another window.
lk_desktop_test(settings_harness python3 ${CMAKE_CURRENT_LIST_DIR}/settings_harness.py
                $<TARGET_FILE:page_harness> ${DESKTOP_KIT}/page_harness/settings_scenario.json)
