# The settings page in Japanese, Arabic and Thai: a font for every character; leaves test-artifacts/settings-*.png.
lk_desktop_test(settings_scripts python3 ${CMAKE_CURRENT_LIST_DIR}/settings_scripts.py
                $<TARGET_FILE:page_harness> ${DESKTOP_KIT}/page_harness/settings_scenario.json)
