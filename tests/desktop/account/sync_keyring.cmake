# The sync password kept in the desktop's Secret Service: unlocked in one run of the app, its keys are back after
# a restart. The Debian interpreter: the GObject bindings for the tray's Quit and the AES-GCM of
# python3-cryptography are installed for it.
lk_desktop_test(sync_keyring /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sync_keyring.py
                $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:fake_vendor_service_program>)
