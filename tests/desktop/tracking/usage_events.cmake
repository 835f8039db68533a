# Usage events of the real application against the fake vendor service: the launch, a crash report an earlier run
# left, a copied text, all arriving by the exit flush at the latest.
lk_desktop_test(usage_events /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/usage_events.py
                $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program>)
