# Pages in the real engine under the application's real windows, grants, policy and embedded pages, with every
# command answered from a scenario; driven through WebKitWebDriver.
add_executable(page_harness ${CMAKE_CURRENT_LIST_DIR}/page_harness/page_harness_app.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/page_harness/scenario.cpp)
target_include_directories(page_harness PRIVATE ${CMAKE_CURRENT_LIST_DIR}/page_harness)
target_link_libraries(page_harness PRIVATE larkspurnote_lib fw)
