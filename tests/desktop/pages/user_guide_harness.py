#!/usr/bin/env python3
"""The user guide in the real engine, in the page harness: the page keeps to its content security policy and finds
every text; a theme written from another window applies without a reload and a language written there reloads it
(Arabic right to left); the sidebar marks the section being read, after scrolling and after a click on the last
topic. The harness itself: scripted answers and errors reach the page, calls are recorded with their exact
arguments, events reach a window, and a style attribute set from outside shows as a policy violation."""
import os
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import wait_until  # noqa: E402
from harness_check import GUIDE, SETTINGS, WATCH, HarnessCheck, run_check  # noqa: E402
ACTIVE = "return Array.from(document.querySelectorAll('#sidebar a.active'), (a) => a.dataset.section);"
BAND = """
const content = document.getElementById('guideContent');
const box = content.getBoundingClientRect();
const top = box.top + box.height * 0.10, bottom = box.top + box.height * 0.30;
const inBand = Array.from(content.querySelectorAll('section')).filter((section) => {
  const r = section.getBoundingClientRect();
  return r.bottom > top && r.top < bottom;
}).map((section) => section.id);
const lastTop = content.querySelector('section:last-of-type').getBoundingClientRect().top - box.top;
return {inBand, lastTop, scrollTop: content.scrollTop, end: content.scrollHeight - content.clientHeight};
"""
PROBE = """
const done = arguments[arguments.length - 1];
const args = {text: 'a "quoted" </script> ${x}', list: [1, 2.5, null, true], nested: {deep: {word: 'Grüße'}}};
const settle = (promise) => promise.then((value) => ({value}), (error) => ({error}));
(async () => {
  const answers = [await settle(fw.invoke('harness_probe', args)), await settle(fw.invoke('harness_probe', {})),
                   await settle(fw.invoke('harness_probe')), await settle(fw.invoke('harness_slow')),
                   await settle(fw.invoke('no_such_command'))];
  done({args, answers, calls: await fw.invoke('harness_calls')});
})();
"""
EMIT = """
const done = arguments[arguments.length - 1];
fw.listen('harness-ping', (event) => done(event.payload))
  .then(() => fw.invoke('harness_emit', {target: 'settings', event: 'harness-ping', payload: {n: 1, text: 'ü'}}))
  .catch((error) => done({failed: String(error)}));
"""


class GuideCheck(HarnessCheck):
    def wait_for_guide(self, what):
        self.on(GUIDE)
        wait_until(lambda: self.run("return !!window.__pageWatch && document.documentElement.hasAttribute('dir');"),
                   30, what)

    def check(self):
        self.find_windows()
        self.wait_for_guide("the guide to apply its texts")
        self.check_clean_page("guide at load")
        self.expect("first link active at load", self.run(ACTIVE) == ["getting-started"], self.run(ACTIVE))

        probe = self.session.execute_async(PROBE)
        self.expect("scripted error, value, repeat, delay and unknown command reach the page",
                    probe["answers"] == [{"error": "scripted failure"}, {"value": {"n": 2}}, {"value": {"n": 2}},
                                         {"value": "late"}, {"error": "Command no_such_command not found"}],
                    probe["answers"])
        probes = [c for c in probe["calls"] if c["command"] == "harness_probe"]
        self.expect("calls recorded with the exact arguments",
                    probes == [{"window": "user-guide", "command": "harness_probe", "args": probe["args"]},
                               {"window": "user-guide", "command": "harness_probe", "args": {}},
                               {"window": "user-guide", "command": "harness_probe", "args": {}}], probes)

        self.on(SETTINGS)
        ping = self.session.execute_async(EMIT)
        self.expect("an event sent to one window arrives there", ping == {"n": 1, "text": "ü"}, ping)

        self.on(GUIDE)
        self.run("window.__sameDocument = true;")
        self.on(SETTINGS)
        self.run("localStorage.setItem('larkspurnote-theme', 'dark');")
        self.on(GUIDE)
        wait_until(lambda: self.run("return document.documentElement.dataset.theme === 'dark';"), 10, "the dark theme")
        self.expect("theme applied without a reload", self.run("return window.__sameDocument === true;"))
        background = self.run("return getComputedStyle(document.body).backgroundColor;")
        self.expect("dark page background", background == "rgb(26, 27, 28)", background)

        self.run("document.getElementById('scroll-capture').scrollIntoView({block: 'start'});")
        wait_until(lambda: self.run(ACTIVE) == ["scroll-capture"], 10, "link 6 to be marked")
        self.expect("scrolling to section 6 marks link 6", True)

        link = self.session.call("POST", "/element",
                                 {"using": "css selector", "value": "#sidebar a[data-section='settings']"})
        self.session.call("POST", f"/element/{next(iter(link.values()))}/click", {})
        # Smooth scrolling ends with the last section at the top of the column, or at the column's end.
        wait_until(lambda: (lambda band: abs(band["lastTop"]) <= 1 or band["scrollTop"] >= band["end"] - 1)(
            self.run(BAND)), 10, "the column to scroll to the last section")
        band = self.run(BAND)
        wait_until(lambda: self.run(ACTIVE) == band["inBand"][-1:], 10, f"the link of {band['inBand'][-1:]}")
        self.expect("the last link marks the section visible at the end", True)
        self.check_clean_page("guide after scrolling")

        self.on(SETTINGS)
        self.run("localStorage.setItem('larkspurnote-locale', 'ar-EG');")
        self.on(GUIDE)
        wait_until(lambda: self.run("return window.__sameDocument !== true && "
                                    "document.documentElement.dir === 'rtl';"), 30, "a reload in Arabic")
        layout = self.run("""
            const sidebar = document.getElementById('sidebar').getBoundingClientRect();
            const content = document.getElementById('guideContent').getBoundingClientRect();
            return {lang: document.documentElement.lang, sidebarLeft: sidebar.left, contentLeft: content.left};""")
        self.expect("Arabic reloads the guide right to left with the sidebar on the right",
                    layout["lang"] == "ar-EG" and layout["sidebarLeft"] > layout["contentLeft"], layout)
        self.check_clean_page("guide in Arabic")

        self.run("document.querySelector('h2').setAttribute('style', 'color: rgb(255, 0, 0)');")
        violations = wait_until(lambda: self.run(WATCH)["violations"], 10, "a policy violation")
        self.expect("a style attribute set from outside is a style-src violation",
                    len(violations) == 1 and violations[0]["directive"].startswith("style-src"), violations)
        color = self.run("return getComputedStyle(document.querySelector('h2')).color;")
        self.expect("the refused style is not applied", color != "rgb(255, 0, 0)", color)


def main(app, scenario):
    return run_check("user_guide_harness", GuideCheck, app, scenario, ["user-guide", "settings"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
