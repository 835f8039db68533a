"""What the checks of pages in the page harness share: the settings and user-guide windows of one session, the
expectations that failed, and the run that reports them."""
import json
import subprocess
import sys

from bridge_webdriver import app_session
from screen import activate, wait_for_window

SETTINGS = "app://localhost/settings.html"
GUIDE = "app://localhost/user-guide.html"
# The windows' titles, by which the window manager is asked to activate them.
TITLES = {SETTINGS: "Larkspurnote Settings", GUIDE: "Larkspurnote User Guide"}
# The harness's record of what the page's policy refused and which texts it could not find.
WATCH = "return window.__pageWatch ? {violations: __pageWatch.violations, warnings: __pageWatch.warnings} : null;"


def scenario_with(base, answers, folder):
    """A copy of the scenario file `base`, written into `folder`, in which each command of `answers` ({name: value})
    answers that value; answers the copy's path. For answers only known at run time, such as a file's path."""
    scenario = json.loads(base.read_text())
    for command, value in answers.items():
        scenario["commands"][command] = {"answers": [{"ok": value}]}
    path = folder / "scenario.json"
    path.write_text(json.dumps(scenario))
    return path


def write_sample_screenshot(path, width=700, height=460):
    """A made-up capture of a document window for the editor to show: a title bar, a heading, lines of text and a
    chart."""
    path.parent.mkdir(parents=True, exist_ok=True)
    bars = " ".join(f"rectangle {430 + i * 48},{400 - h} {462 + i * 48},400" for i, h in enumerate((90, 150, 120, 210)))
    subprocess.run(["convert", "-size", f"{width}x{height}", "xc:#FFFFFF",
                    "-fill", "#E8EAED", "-draw", f"rectangle 0,0 {width},36",
                    "-fill", "#FF5F57", "-draw", "circle 20,18 26,18", "-fill", "#FEBC2E", "-draw", "circle 40,18 46,18",
                    "-fill", "#28C840", "-draw", "circle 60,18 66,18",
                    "-font", "DejaVu-Sans", "-fill", "#202124", "-pointsize", "26",
                    "-annotate", "+32+90", "Quarterly report",
                    "-pointsize", "15", "-fill", "#5F6368",
                    "-annotate", "+32+130", "Sales grew in every region this quarter.",
                    "-annotate", "+32+156", "The new plan doubled the sign-ups in May.",
                    "-annotate", "+32+182", "Support answered within four hours.",
                    "-annotate", "+32+236", "Next steps:",
                    "-annotate", "+48+262", "- hire two more support staff",
                    "-annotate", "+48+288", "- ship the mobile app in July",
                    "-fill", "#4285F4", "-draw", bars, str(path)], check=True)
    return path


class HarnessCheck:
    def __init__(self, session):
        self.session = session
        self.failures = []
        self.handles = {}

    def expect(self, name, ok, got=None):
        print(f"{'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": {got!r}"))
        if not ok:
            self.failures.append(name)

    def run(self, script, *args):
        return self.session.execute(script, *args)

    def find_windows(self):
        self.handles = self.session.windows(*TITLES)

    def on(self, url):
        """Drives the window, activated: the engine renders (and runs observers and animation frames in) the
        active window only."""
        self.session.call("POST", "/window", {"handle": self.handles[url]})
        activate(wait_for_window(f"^{TITLES[url]}$"))

    def check_clean_page(self, name):
        watch = self.run(WATCH)
        self.expect(f"{name}: no policy violation", watch["violations"] == [], watch["violations"])
        missing = [w["text"] for w in watch["warnings"] if "missing key" in w["text"]]
        self.expect(f"{name}: no missing text", missing == [], f"{len(missing)} missing, first {missing[:3]}")


def run_check(name, check_class, app, scenario, windows):
    """Starts the harness with `scenario` and the windows named (the first is the one automation drives first),
    runs the check and answers the exit status."""
    opens = [argument for window in windows for argument in ("--open", window)]
    with app_session(app, ["--scenario", scenario, *opens]) as session:
        check = check_class(session)
        check.check()
        if check.failures:
            print(f"{name}: FAILED: " + ", ".join(check.failures), file=sys.stderr)
            return 1
        print(f"{name}: ok")
        return 0
