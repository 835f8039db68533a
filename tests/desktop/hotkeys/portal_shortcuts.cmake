# The portal path of the real application: Debian's portal front end on the private bus serving our fake
# GlobalShortcuts back end (binds, a refusal, activations, the front end's end) and, without the back end, the
# fall-back to GNOME key bindings read back with gsettings.
lk_desktop_test(portal_shortcuts /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/portal_shortcuts.py
                $<TARGET_FILE:larkspurnote>)
# Its screenshot activation takes the real grab, with the application's 3 s limit: it runs alone (see
# area_selection).
set_tests_properties(portal_shortcuts PROPERTIES RUN_SERIAL TRUE)
