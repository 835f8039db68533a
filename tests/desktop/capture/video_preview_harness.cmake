# The recording preview page in the page harness: a real H.264 recording plays from the bytes answered and, for a
# file too large to answer, through the asset protocol.
lk_desktop_test(video_preview_harness python3 ${CMAKE_CURRENT_LIST_DIR}/video_preview_harness.py
                $<TARGET_FILE:page_harness>)
