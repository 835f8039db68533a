# A real recording in the real app with the real ffmpeg: the file's format, the preview, and no ffmpeg left after a
# stop, the tray's Quit or a kill -9 of the app. Serial: ffmpeg grabs and encodes the real screen.
lk_desktop_test(screen_recording /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/screen_recording.py $<TARGET_FILE:larkspurnote>)
set_tests_properties(screen_recording PROPERTIES RUN_SERIAL TRUE)
