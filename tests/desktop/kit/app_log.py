"""The application's log as desktop tests read it: besides the database, the only sign the clipboard watcher gives."""
import sys

import bridge_webdriver


def log_text(data_dir):
    return "".join(path.read_text(errors="replace") for path in sorted((data_dir / "logs").glob("larkspurnote.log.*")))


def wait_until(data_dir, condition, seconds, what):
    """bridge_webdriver.wait_until that prints the log's end when the wait fails: it shows why."""
    try:
        return bridge_webdriver.wait_until(condition, seconds, what)
    except AssertionError:
        print(log_text(data_dir)[-4000:], file=sys.stderr)
        raise
