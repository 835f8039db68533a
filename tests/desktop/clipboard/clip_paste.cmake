# Paste, copy and the preview window through the application's command table: a real clip database, the desktop's
# clipboard, xdotool and a GTK entry that receives the paste.
add_executable(clip_paste_app ${CMAKE_CURRENT_LIST_DIR}/clip_paste_app.cpp)
target_link_libraries(clip_paste_app PRIVATE larkspurnote_lib)
lk_desktop_test(clip_paste ${CMAKE_CURRENT_LIST_DIR}/clip_paste_check.py $<TARGET_FILE:clip_paste_app>)
