# The real application's start-up on the test desktop: data folder, settings, database, logs, the settings window,
# the single-instance hand-over and deep links.
lk_desktop_test(app_startup ${CMAKE_CURRENT_LIST_DIR}/app_startup.sh $<TARGET_FILE:larkspurnote>)
