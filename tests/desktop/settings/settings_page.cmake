# The settings page of the real application: a typed panel hotkey, launch at login, export and import, German.
# The Debian interpreter: the GObject bindings (python3-gi) for the tray's menu are installed for it.
lk_desktop_test(settings_page /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/settings_page.py
                $<TARGET_FILE:larkspurnote> ${CMAKE_CURRENT_LIST_DIR}/settings_import_fixture.json)
