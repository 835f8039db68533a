# The command dispatcher behind the real page bridge: a page calls event-loop, task and bytes-answering commands and
# the preview-closing command of the application's table.
add_executable(dispatcher_app ${CMAKE_CURRENT_LIST_DIR}/dispatcher_app.cpp)
target_link_libraries(dispatcher_app PRIVATE larkspurnote_lib)
lk_desktop_test(dispatcher_bridge $<TARGET_FILE:dispatcher_app>)
