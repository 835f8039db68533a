# The Debian package of this tree, installed on the test machine, started, used and removed again.
lk_desktop_test(debian_package ${CMAKE_CURRENT_LIST_DIR}/debian_package.sh)
set_tests_properties(debian_package PROPERTIES SKIP_RETURN_CODE 77)
