# The application built from its built-in configuration: declared windows and their X properties, the per-window
# permission check, the asset protocol with byte ranges in a <video>, and the autostart entry.
add_executable(app_config_probe ${CMAKE_CURRENT_LIST_DIR}/app_config_probe.cpp)
target_link_libraries(app_config_probe PRIVATE larkspurnote_lib fw PkgConfig::GTK3)
lk_desktop_test(app_config timeout 280 $<TARGET_FILE:app_config_probe>)
