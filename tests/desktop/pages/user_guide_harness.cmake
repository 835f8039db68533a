# The user guide page in the page harness.
lk_desktop_test(user_guide_harness python3 ${CMAKE_CURRENT_LIST_DIR}/user_guide_harness.py
                $<TARGET_FILE:page_harness> ${DESKTOP_KIT}/page_harness/user_guide_scenario.json)
