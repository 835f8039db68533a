# Global hotkeys of the real application: delivery with and without Num Lock, a combination another client holds,
# and moving or clearing the panel hotkey through save_settings, called from the app's own page over WebDriver.
add_executable(key_grabber ${CMAKE_CURRENT_LIST_DIR}/key_grabber.cpp)
target_link_libraries(key_grabber PRIVATE PkgConfig::X11)
lk_desktop_test(global_hotkeys python3 ${CMAKE_CURRENT_LIST_DIR}/global_hotkeys.py $<TARGET_FILE:larkspurnote>
  $<TARGET_FILE:key_grabber>)
# Its recording hotkey takes the real grab, with the application's 3 s limit: it runs alone (see area_selection).
set_tests_properties(global_hotkeys PROPERTIES RUN_SERIAL TRUE)
