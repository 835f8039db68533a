# GNOME custom key bindings written with the real gsettings into a private key file: the list merge beside another
# program's entry, read back entry by entry, and hotkey texts that must never reach the binding's command.
add_executable(gnome_keybindings_probe ${CMAKE_CURRENT_LIST_DIR}/gnome_keybindings_probe.cpp)
target_link_libraries(gnome_keybindings_probe PRIVATE larkspurnote_lib)
lk_desktop_test(gnome_keybindings python3 ${CMAKE_CURRENT_LIST_DIR}/gnome_keybindings.py
                $<TARGET_FILE:gnome_keybindings_probe>)
