"""The test desktop's windows as the window manager sees them, through xdotool."""
import re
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


def windows_with_role(role):
    """The ids of the windows on screen whose role is `role`: the application gives each window its label as role.
    Like visible_windows, a search that a closing window cut short finds none, so the callers poll."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."], capture_output=True, text=True,
                           timeout=PATIENCE).stdout.split()
    return [window for window in found
            if f'"{role}"' in subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], capture_output=True,
                                             text=True, timeout=PATIENCE).stdout]


def geometry(window):
    """(x, y, width, height) of a window's content on the screen."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=PATIENCE).stdout
    fields = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
    return tuple(int(fields[name]) for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def is_viewable(window):
    """Whether a window is mapped and all its ancestors too, so that it can be seen where nothing covers it."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=PATIENCE).stdout
    return "Map State: IsViewable" in info


def stacking():
    """The managed windows from the bottom of the stack to its top, as the window manager lists them."""
    listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True,
                            timeout=PATIENCE).stdout
    return [int(window, 16) for window in listed.partition("#")[2].replace(",", " ").split()]


def screen_pixels():
    """The whole screen as the X server holds it: (width, height, RGB bytes row by row)."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=True,
                          timeout=PATIENCE).stdout
    # A binary PPM: "P6", width, height and the largest value, then one white-space byte before the pixels.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", shot)
    if not header:
        raise AssertionError(f"import gave no 8-bit PPM: {shot[:20]!r}")
    return int(header[1]), int(header[2]), shot[header.end():]
