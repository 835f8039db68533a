# The settings, user guide and preview pages of the real application show their first text in the language of
# settings.json, five fresh starts each; in Arabic also the panel's right-to-left layout.
# The Debian interpreter: the GObject bindings (python3-gi) for the tray's menu are installed for it.
# Five starts of the whole application take a few minutes on a busy machine: the longest of the desktop tests, started
# first rather than last.
foreach(locale de-DE ar-EG ja-JP)
  lk_desktop_test(page_language_${locale} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/page_language.py
                  $<TARGET_FILE:larkspurnote> ${locale})
  set_tests_properties(page_language_${locale} PROPERTIES TIMEOUT 600 COST 1000)
endforeach()
