"""The fake vendor service program for a desktop test: started with a record file, its origin read from its first
line of output, stopped with the block. What it received is read back from the record."""
import contextlib
import json
import os
import subprocess
import tempfile

TRACKING_PATH = "/api/tracking/events"


class FakeService:
    def __init__(self, program, arguments=()):
        folder = tempfile.mkdtemp(prefix="lk-fake-service.")
        self.record = os.path.join(folder, "requests.jsonl")
        self.process = subprocess.Popen([program, "--record", self.record, *arguments], stdout=subprocess.PIPE,
                                        text=True)
        self.origin = self.process.stdout.readline().strip()

    def requests(self):
        """Every request recorded so far; a line still being written is left for the next look."""
        if not os.path.exists(self.record):
            return []
        found = []
        with open(self.record, errors="replace") as lines:
            for line in lines:
                try:
                    found.append(json.loads(line))
                except json.JSONDecodeError:
                    break
        return found

    def tracking_batches(self):
        """(header lines, events) of each batch of usage events received."""
        return [(request["header_lines"], json.loads(request["body"])["events"]) for request in self.requests()
                if request["method"] == "POST" and request["target"] == TRACKING_PATH]

    def tracking_events(self):
        return [event for _, events in self.tracking_batches() for event in events]

    def stop(self):
        self.process.terminate()
        self.process.wait()


@contextlib.contextmanager
def fake_service(program, arguments=()):
    service = FakeService(program, arguments)
    try:
        yield service
    finally:
        service.stop()
