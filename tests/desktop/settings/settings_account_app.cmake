# The settings page's account and about tabs in the real application while their commands are stand-ins.
lk_desktop_test(settings_account_app python3 ${CMAKE_CURRENT_LIST_DIR}/settings_account_app.py $<TARGET_FILE:larkspurnote>)
