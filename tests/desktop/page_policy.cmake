# Fixture pages from the embedded table under the real page policy in WebKitGTK.
add_executable(page_policy_probe ${CMAKE_CURRENT_LIST_DIR}/page_policy_probe.cpp)
target_link_libraries(page_policy_probe PRIVATE fixture_pages PkgConfig::WEBKIT PkgConfig::SOUP PkgConfig::GTK3)
lk_desktop_test(page_policy ${CMAKE_CURRENT_BINARY_DIR}/page_policy_probe)
