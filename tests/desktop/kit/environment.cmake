# The test desktop itself.
lk_desktop_test(desktop_environment ${CMAKE_CURRENT_LIST_DIR}/environment_check.sh)
lk_desktop_test(desktop_locale_fonts ${CMAKE_CURRENT_LIST_DIR}/locale_fonts.sh)
