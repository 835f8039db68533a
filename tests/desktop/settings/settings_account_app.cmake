# The settings page's account and about tabs in the real application at the fake vendor service: the browser
# sign-in, the update check that finds nothing new, and the cards whose commands are stand-ins.
lk_desktop_test(settings_account_app python3 ${CMAKE_CURRENT_LIST_DIR}/settings_account_app.py
                $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program>)
