#!/usr/bin/env python3
"""GNOME custom key bindings written through the real gsettings (key-file back end in the private config folder):
the application's entries beside another program's, read back name by name; the same texts twice; a cleared hotkey;
texts that would smuggle words into the binding's command; and a list that cannot be read is never overwritten."""
import glob
import json
import os
import shlex
import subprocess
import sys
import tempfile

PROBE = sys.argv[1]
SCHEMA = "org.gnome.settings-daemon.plugins.media-keys"
BASE = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings"
OTHER = f"{BASE}/custom0/"
OURS = {"larkspur-toggle": "Larkspurnote Toggle", "larkspur-screenshot": "Larkspurnote Screenshot",
        "larkspur-recording": "Larkspurnote Recording", "larkspur-scroll": "Larkspurnote Scroll Capture"}
IDS = list(OURS)
os.environ["GSETTINGS_BACKEND"] = "keyfile"
LOGS = tempfile.mkdtemp(prefix="lk-gnome-logs.")
KEYFILE = os.path.join(os.environ["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")


def path(entry_id):
    return f"{BASE}/{entry_id}/"


def gsettings(*args):
    return subprocess.run(["gsettings", *args], capture_output=True, text=True, check=True).stdout.strip()


def entry(entry_id_or_path, key):
    where = entry_id_or_path if entry_id_or_path.startswith("/") else path(entry_id_or_path)
    return gsettings("get", f"{SCHEMA}.custom-keybinding:{where}", key)


def listed():
    text = gsettings("get", SCHEMA, "custom-keybindings")
    return [] if text == "@as []" else json.loads(text.replace("'", '"'))


def log_text():
    text = ""
    for name in sorted(glob.glob(os.path.join(LOGS, "larkspurnote.log.*"))):
        with open(name, errors="replace") as f:
            text += f.read()
    return text


class Probe:
    def __init__(self, env=None):
        self.process = subprocess.Popen([PROBE, LOGS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=env)

    def apply(self, *texts):
        self.process.stdin.write(json.dumps(list(texts)) + "\n")
        self.process.stdin.flush()
        assert self.process.stdout.readline().strip() == "done", "the probe did not answer"

    def close(self):
        self.process.stdin.close()
        assert self.process.wait(timeout=30) == 0


def expect(actual, wanted, what):
    assert actual == wanted, f"{what}: {actual!r}, wanted {wanted!r}"


def expect_command_words(entry_id, keys):
    # GNOME splits the command the way a shell would, without running one.
    words = shlex.split(json.loads(entry(entry_id, "command").replace("'", '"')))
    expect(words, ["xdotool", "key", "--clearmodifiers", keys], f"{entry_id} command words")


def main():
    gsettings("set", f"{SCHEMA}.custom-keybinding:{OTHER}", "name", "'Terminal'")
    gsettings("set", f"{SCHEMA}.custom-keybinding:{OTHER}", "command", "'x-terminal-emulator'")
    gsettings("set", f"{SCHEMA}.custom-keybinding:{OTHER}", "binding", "'<Super>t'")
    gsettings("set", SCHEMA, "custom-keybindings", f"['{OTHER}']")
    probe = Probe()

    print("== only the panel hotkey: appended after the other program's entry")
    probe.apply("Shift+CmdOrCtrl+V", "", "", "")
    expect(listed(), [OTHER, path("larkspur-toggle")], "list")
    expect(entry("larkspur-toggle", "name"), "'Larkspurnote Toggle'", "name")
    expect(entry("larkspur-toggle", "command"), "'xdotool key --clearmodifiers shift+ctrl+v'", "command")
    expect(entry("larkspur-toggle", "binding"), "'<Shift><Control>v'", "binding")
    assert "[PortalShortcuts] Registered 1 GNOME custom shortcuts via gsettings" in log_text()
    assert "gsettings commands failed" not in log_text()

    print("== all four, then the same again: each read back, no path twice")
    texts = ("Alt+P", "Shift+CmdOrCtrl+A", "Super+R", "Ctrl+Alt+F9")
    for _ in range(2):
        probe.apply(*texts)
        expect(listed(), [OTHER] + [path(i) for i in IDS], "list")
    for entry_id, text, keys, binding in zip(IDS, texts, ["alt+p", "shift+ctrl+a", "super+r", "ctrl+alt+F9"],
                                             ["<Alt>p", "<Shift><Control>a", "<Super>r", "<Control><Alt>F9"]):
        expect(entry(entry_id, "name"), f"'{OURS[entry_id]}'", f"{entry_id} name")
        expect(entry(entry_id, "binding"), f"'{binding}'", f"{entry_id} binding")
        expect_command_words(entry_id, keys)
    assert "[PortalShortcuts] Registered 4 GNOME custom shortcuts via gsettings" in log_text()

    print("== a cleared screenshot hotkey: its path leaves the list and its binding is reset")
    probe.apply("Alt+P", "", "Super+R", "Ctrl+Alt+F9")
    expect(listed(), [OTHER, path("larkspur-toggle"), path("larkspur-recording"), path("larkspur-scroll")], "list")
    expect(entry("larkspur-screenshot", "binding"), "''", "reset binding")
    expect(entry("larkspur-screenshot", "name"), "'Larkspurnote Screenshot'", "kept name")

    print("== texts that would put more words into the command count as no hotkey")
    marker = os.path.join(tempfile.mkdtemp(prefix="lk-owned."), "owned")
    probe.apply(f"Ctrl+a exec touch {marker}", "Ctrl+'", "Super+R", "")
    expect(listed(), [OTHER, path("larkspur-recording")], "list")
    for entry_id in ("larkspur-toggle", "larkspur-screenshot", "larkspur-scroll"):
        expect(entry(entry_id, "binding"), "''", f"{entry_id} binding")
    expect_command_words("larkspur-toggle", "alt+p")
    assert "[PortalShortcuts] Larkspurnote Toggle left out:" in log_text()
    assert "[PortalShortcuts] Larkspurnote Screenshot left out:" in log_text()
    assert "[PortalShortcuts] Registered 1 GNOME custom shortcuts via gsettings" in log_text()
    assert not os.path.exists(marker)

    print("== all empty: only the other program's entry stays")
    probe.apply("", "", "", "")
    expect(listed(), [OTHER], "list")
    assert "[PortalShortcuts] Registered 0 GNOME custom shortcuts via gsettings" in log_text()
    expect(entry(OTHER, "command"), "'x-terminal-emulator'", "other command")
    expect(entry(OTHER, "binding"), "'<Super>t'", "other binding")
    probe.close()

    print("== gsettings cannot run: nothing is written and the failures are counted")
    with open(KEYFILE) as f:
        before = f.read()
    broken = Probe(env={**os.environ, "PATH": "/nonexistent"})
    broken.apply("Alt+P", "", "", "")
    broken.close()
    with open(KEYFILE) as f:
        expect(f.read(), before, "key file")
    assert "[PortalShortcuts] The custom key-binding list is left as it is: reading it failed" in log_text()
    assert "[PortalShortcuts] 7 of 7 gsettings commands failed" in log_text()
    print("gnome_keybindings: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
