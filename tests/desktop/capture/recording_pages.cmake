# The recording and scroll-capture pages in the real app, driven by hotkeys, drags and clicks: the ring on the real
# screen, a recording that ffprobe reads, and a scroll-capture selection that ends quietly. Serial: it takes the real
# screen grab and records the real screen.
lk_desktop_test(recording_pages /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/recording_pages.py $<TARGET_FILE:larkspurnote>)
set_tests_properties(recording_pages PROPERTIES RUN_SERIAL TRUE)
