# The popup's page in the real application at the fake vendor service: the no-selection notice and the close 2.5 s
# later, a stream received through the bridge, the image translation module loading, no content-policy violation.
lk_desktop_test(translate_popup_page python3 ${CMAKE_CURRENT_LIST_DIR}/popup_page.py
  $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program>)
