# The silent translation hotkey in the real application at the fake vendor service: the heads-up display's place,
# size and states, signed in and signed out, and a click on it that reaches the window below.
lk_desktop_test(translate_silent_hud python3 ${CMAKE_CURRENT_LIST_DIR}/silent_hud.py
  $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program> $<TARGET_FILE:plain_window>)
