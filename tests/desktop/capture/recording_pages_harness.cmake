# The recording and scroll-capture pages in the page harness: the capture frame's ring on the page's canvas, the
# scroll-capture overlay's region in picture pixels, and every page clean of policy violations.
lk_desktop_test(recording_pages_harness python3 ${CMAKE_CURRENT_LIST_DIR}/recording_pages_harness.py
                $<TARGET_FILE:page_harness>)
