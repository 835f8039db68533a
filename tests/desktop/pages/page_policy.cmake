# Fixture pages from the embedded table, served through the framework's page scheme under the real page policy.
add_executable(page_policy_app ${CMAKE_CURRENT_LIST_DIR}/page_policy_app.cpp)
target_link_libraries(page_policy_app PRIVATE fixture_pages fw)
lk_desktop_test(page_policy $<TARGET_FILE:page_policy_app>)
