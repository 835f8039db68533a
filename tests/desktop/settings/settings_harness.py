#!/usr/bin/env python3
"""The settings page in the real engine, in the page harness: it keeps to its content security policy and finds
every text; a real click on ✕ or ↺ while its field captures saves once with the button's value; the confirm dialog
opens with Confirm focused and Escape answers no; the arrow keys, Home and End move focus and panel together; a
theme written from another window applies without a reload."""
import os
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import KEYS, wait_until  # noqa: E402
from harness_check import GUIDE, SETTINGS, HarnessCheck, run_check  # noqa: E402
CALLS = """
const done = arguments[arguments.length - 1];
fw.invoke('harness_calls').then((calls) => done(calls.filter((c) => c.window === 'settings')));
"""
FOCUS = """
const visible = Array.from(document.querySelectorAll('.panel')).filter((p) => !p.hidden).map((p) => p.dataset.panel);
return {focused: document.activeElement.dataset.panel || document.activeElement.id, visible};
"""


class SettingsCheck(HarnessCheck):
    def calls(self, command):
        return [c["args"] for c in self.session.execute_async(CALLS) if c["command"] == command]

    def check_hotkey_buttons(self):
        self.session.click("#tab-shortcuts")
        for field, action, payload_key, value, shown in [
            ("panel", "clear", "hotkey", "", "Disabled"),
            ("screenshot", "reset", "screenshotHotkey", "Shift+CmdOrCtrl+A", "Shift + Ctrl + A"),
        ]:
            before_saves, before_reads = len(self.calls("save_settings")), len(self.calls("get_settings"))
            self.session.click(f"#hotkey-{field}")
            capturing = self.run(f"return document.getElementById('hotkey-{field}').classList.contains('capturing');")
            self.expect(f"{field}: a click starts capturing", capturing)
            self.session.click(f"[data-hotkey='{field}'] [data-action='{action}']")
            saves = wait_until(lambda: self.calls("save_settings")[before_saves:], 10, f"the {field} save")
            self.expect(f"{field}: {action} saves once with its value",
                        len(saves) == 1 and saves[0][payload_key] == value, saves)
            self.expect(f"{field}: the lost focus re-read nothing",
                        len(self.calls("get_settings")) == before_reads)
            text = self.run(f"return document.getElementById('hotkey-{field}').textContent;")
            self.expect(f"{field}: shows {shown!r}", text == shown, text)

    def check_confirm_dialog(self):
        self.session.click("#tab-data")
        self.session.click("#clearAllButton")
        wait_until(lambda: not self.run("return document.getElementById('confirmDialog').hidden;"), 10, "the dialog")
        focused = self.run("return document.activeElement.id;")
        self.expect("the dialog opens with Confirm focused", focused == "confirmAccept", focused)
        self.session.press(KEYS["Escape"])
        wait_until(lambda: self.run("return document.getElementById('confirmDialog').hidden;"), 10, "Escape to close")
        self.expect("Escape answers no", self.calls("clear_all_clips") == [], self.calls("clear_all_clips"))

    def check_tab_keys(self):
        self.session.click("#tab-general")
        for key, panel in [("ArrowDown", "account"), ("End", "about"), ("ArrowDown", "general"), ("ArrowUp", "about"),
                           ("Home", "general"), ("ArrowDown", "account"), ("ArrowDown", "shortcuts")]:
            self.session.press(KEYS[key])
            got = self.run(FOCUS)
            self.expect(f"{key} moves focus and panel to {panel}", got == {"focused": panel, "visible": [panel]}, got)

    def check_theme_from_other_window(self):
        self.run("window.__sameDocument = true;")
        for theme in ("dark", "light"):
            self.on(GUIDE)
            self.run("localStorage.setItem('larkspurnote-theme', arguments[0]);", theme)
            self.on(SETTINGS)
            wait_until(lambda: self.run("return document.documentElement.dataset.theme;") == theme, 10, theme)
            self.expect(f"the {theme} theme from the guide applies without a reload",
                        self.run("return window.__sameDocument === true;"))
        self.expect("the theme never reaches the back end", self.calls("save_settings")[-1].get("theme") is None)

    def check(self):
        self.find_windows()
        self.on(SETTINGS)
        wait_until(lambda: any(a.get("message") == "init complete" for a in self.calls("record_frontend_log")),
                   30, "the settings page to finish loading")
        self.check_clean_page("settings at load")
        self.check_hotkey_buttons()
        self.check_confirm_dialog()
        self.check_tab_keys()
        self.check_theme_from_other_window()
        self.check_clean_page("settings at the end")


def main(app, scenario):
    return run_check("settings_harness", SettingsCheck, app, scenario, ["settings", "user-guide"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
