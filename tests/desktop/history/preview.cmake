# The clip preview page in the real app, driven through WebKitWebDriver: text, image and video clips.
lk_desktop_test(preview_webdriver python3 ${CMAKE_CURRENT_LIST_DIR}/preview_webdriver.py $<TARGET_FILE:larkspurnote>)
