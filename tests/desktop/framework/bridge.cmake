# The page bridge end to end: a small app on the framework, driven through WebKitWebDriver, and its exit road.
add_executable(bridge_app ${CMAKE_CURRENT_LIST_DIR}/bridge_app.cpp)
target_link_libraries(bridge_app PRIVATE fw)
lk_desktop_test(bridge_webdriver python3 ${DESKTOP_KIT}/bridge_webdriver.py $<TARGET_FILE:bridge_app>)
lk_desktop_test(bridge_exit ${CMAKE_CURRENT_LIST_DIR}/bridge_exit.sh $<TARGET_FILE:bridge_app>)
lk_desktop_test(bridge_windows ${CMAKE_CURRENT_LIST_DIR}/bridge_windows.sh $<TARGET_FILE:bridge_app>)
