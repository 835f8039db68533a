# The real application's panel in the language chosen for it, read through WebKitWebDriver.
lk_desktop_test(panel_language python3 ${CMAKE_CURRENT_LIST_DIR}/panel_language.py $<TARGET_FILE:larkspurnote>)
lk_desktop_test(panel_language_ja python3 ${CMAKE_CURRENT_LIST_DIR}/panel_language.py $<TARGET_FILE:larkspurnote> ja-JP)
