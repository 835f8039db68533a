"""A login at the fake vendor service, for the tests of the signed-in app: the arguments that make the fake know it,
the login saved as the app saves it, and calls in its session."""
import json
import urllib.request

from bridge_webdriver import PATIENCE


class Login:
    def __init__(self, session_id, account, email, name):
        self.session_id, self.account, self.email, self.name = session_id, account, email, name

    def service_arguments(self):
        """The fake service's arguments that make it know this login."""
        return ["--account", f"{self.session_id},{self.account},{self.email},{self.name}"]

    def save(self, data):
        """The login as the app saves it, owner-only, in its data folder `data` (a Path)."""
        data.mkdir(parents=True, exist_ok=True)
        session = data / "auth_session.json"
        session.write_text(json.dumps({"session_id": self.session_id, "mirel_id": self.account, "email": self.email,
                                       "user_name": self.name, "provider": "google"}))
        session.chmod(0o600)

    def request(self, service, method, path, body):
        """A JSON call to the fake service in this login's session; its JSON answer."""
        request = urllib.request.Request(service.origin + path, method=method, data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json",
                                                  "Cookie": f"session_id={self.session_id}"})
        with urllib.request.urlopen(request, timeout=PATIENCE) as reply:
            return json.loads(reply.read())
