"""What the checks of pages in the page harness share: the settings and user-guide windows of one session, the
expectations that failed, and the run that reports them."""
import sys

from bridge_webdriver import app_session
from screen import activate, wait_for_window

SETTINGS = "app://localhost/settings.html"
GUIDE = "app://localhost/user-guide.html"
# The windows' titles, by which the window manager is asked to activate them.
TITLES = {SETTINGS: "Larkspurnote Settings", GUIDE: "Larkspurnote User Guide"}
# The harness's record of what the page's policy refused and which texts it could not find.
WATCH = "return window.__pageWatch ? {violations: __pageWatch.violations, warnings: __pageWatch.warnings} : null;"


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
