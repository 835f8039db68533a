"""What a helper program prints, line by line, read on a thread of its own so that a wait never blocks on its
output."""
import threading


class OutputLines:
    def __init__(self, process):
        self.lines = []
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.strip())
