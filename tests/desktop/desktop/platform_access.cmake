# The clipboard layer, process runner and focused-window helpers against the real desktop and real xclip/xdotool.
add_executable(platform_access_check ${CMAKE_CURRENT_LIST_DIR}/platform_access_check.cpp)
target_link_libraries(platform_access_check PRIVATE larkspurnote_lib GTest::gtest)

lk_desktop_test(desktop_platform_access $<TARGET_FILE:platform_access_check> --gtest_filter=-HungPrograms.*)
lk_desktop_test(desktop_hung_programs ${DESKTOP_KIT}/with-hung-programs
  $<TARGET_FILE:platform_access_check> --gtest_filter=HungPrograms.*)
