# The tray over D-Bus under a fake status-notifier watcher: the menu in two languages, the badge, Quit; and the
# settings window the real application opens at start and on request.
add_executable(tray_app ${CMAKE_CURRENT_LIST_DIR}/tray_app.cpp)
target_link_libraries(tray_app PRIVATE larkspurnote_lib)
# Preloaded into the tray app to hold back its own bus fetches, which once made the indicator miss the watcher.
add_library(slow_bus_fetch MODULE ${CMAKE_CURRENT_LIST_DIR}/slow_bus_fetch.cpp)
target_link_libraries(slow_bus_fetch PRIVATE PkgConfig::GIO ${CMAKE_DL_LIBS})
# The Debian interpreter: the GObject bindings (python3-gi) are installed for it.
lk_desktop_test(tray_and_settings_window /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/tray_check.py
                $<TARGET_FILE:larkspurnote_service_test> $<TARGET_FILE:tray_app> $<TARGET_FILE:slow_bus_fetch>
                $<TARGET_FILE:fake_vendor_service_program>)
