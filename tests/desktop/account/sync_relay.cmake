# Clip sync in the real app against the fake service's relay: a clip another device pushed shows in the panel after
# it is shown, and a clip copied here reaches the relay. The Debian interpreter: python3-cryptography's AES-GCM is
# installed for it.
lk_desktop_test(sync_relay /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sync_relay.py
                $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program>)
