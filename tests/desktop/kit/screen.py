"""The test desktop's windows as the window manager sees them, through xdotool."""
import subprocess

from bridge_webdriver import PATIENCE, wait_until


def visible_windows(title_regex):
    """The ids of the windows on screen whose title matches. xdotool walks the whole window tree and ends on the
    first window that closes under it, so a failed search is "none yet" and the callers poll."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_regex], capture_output=True,
                           text=True, timeout=PATIENCE)
    return found.stdout.split()


def wait_for_window(title_regex, what=None):
    """The id of a window on screen whose title matches, once there is one."""
    return wait_until(lambda: visible_windows(title_regex), PATIENCE, what or f"a window titled {title_regex}")[0]


def activate(window):
    """Makes a window the active one, as a click on it does; the engine renders the active window only."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=PATIENCE)


def activate_titled(title_regex, what=None):
    """Makes the window on screen whose title matches the active one, once there is one; answers its id."""
    window = wait_for_window(title_regex, what)
    activate(window)
    return window
