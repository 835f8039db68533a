# The screenshot overlay page in the page harness: the backdrop from the screenshots folder, the mosaic blocks on
# the page's canvas and the shape model's drawing in the real engine.
lk_desktop_test(overlay_page_harness python3 ${CMAKE_CURRENT_LIST_DIR}/overlay_page_harness.py
                $<TARGET_FILE:page_harness>)
