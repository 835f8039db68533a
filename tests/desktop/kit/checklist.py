"""Named checks that go on past a failure, so that one run of a desktop test reports every broken behaviour."""
import sys


class Checklist:
    def __init__(self):
        self.failures = []

    def expect(self, name, ok, got=None):
        print(f"{'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": {got!r}"))
        if not ok:
            self.failures.append(name)

    def verdict(self, test):
        """The test's exit status, after a closing line that names each failed check."""
        if self.failures:
            print(f"{test}: FAILED\n" + "\n".join(self.failures), file=sys.stderr)
            return 1
        print(f"{test}: ok")
        return 0
