# Page calls of ten megabytes in the real application: refused hotkey texts, bounded logs and crash records, memory
# given back after the run.
lk_desktop_test(huge_page_calls python3 ${CMAKE_CURRENT_LIST_DIR}/huge_page_calls.py $<TARGET_FILE:larkspurnote>)
