# The page logger in the real webview: a page loads log.js, logs a line and fails; both reach the log folder.
add_executable(page_log_app ${CMAKE_CURRENT_LIST_DIR}/page_log_app.cpp)
target_link_libraries(page_log_app PRIVATE larkspurnote_lib fw)
lk_desktop_test(page_log ${CMAKE_CURRENT_LIST_DIR}/page_log_check.sh $<TARGET_FILE:page_log_app>)
