# The clip panel in the real app, driven through WebKitWebDriver; leaves test-artifacts/panel-clips.png behind.
lk_desktop_test(panel_webdriver python3 ${CMAKE_CURRENT_LIST_DIR}/panel_webdriver.py
  $<TARGET_FILE:larkspurnote> $<TARGET_FILE:clipboard_owner>)
