# The screenshot editor page in the page harness: policy, texts, the screenshot through the asset protocol, Copy.
lk_desktop_test(screenshot_editor_harness python3 ${CMAKE_CURRENT_LIST_DIR}/screenshot_editor_harness.py
                $<TARGET_FILE:page_harness> ${DESKTOP_KIT}/page_harness/guide_pictures_scenario.json)
