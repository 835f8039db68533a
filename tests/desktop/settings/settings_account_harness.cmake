# The settings page's account, sync, diagnostics and update parts in the page harness, answered from the recorded
# contracts, with events through the framework's event path.
lk_desktop_test(settings_account_harness python3 ${CMAKE_CURRENT_LIST_DIR}/settings_account_harness.py
                $<TARGET_FILE:page_harness> ${DESKTOP_KIT}/page_harness/settings_scenario.json
                ${CMAKE_SOURCE_DIR}/tests/pages/fixtures/account-contracts)
