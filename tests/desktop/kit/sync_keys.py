"""An account's sync keys, derived from its sync password as every device derives them and independently of the
app: the envelopes they seal and open, the keyed content hash, and the verification blob the service holds. Needs
python3-cryptography (the Debian interpreter)."""
import base64
import hashlib
import hmac
import os

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

CHECK_TEXT = b"larkspurnote-sync-v1"  # the check text every device's blob carries
VERIFICATION_PATH = "/api/larkspurnote/encryption/verification"


class AccountKeys:
    """The account's pair."""

    def __init__(self, password, account):
        self.enc = hashlib.pbkdf2_hmac("sha256", password.encode(), account.encode(), 600000, 32)
        self.hash = hashlib.pbkdf2_hmac("sha256", password.encode(), (account + ":vqsk").encode(), 600000, 32)

    def seal(self, text):
        return self._seal(text.encode())

    def open(self, envelope):
        raw = base64.b64decode(envelope)
        return AESGCM(self.enc).decrypt(raw[1:13], raw[13:], None).decode()

    def content_hash(self, text):
        return hmac.new(self.hash, text.encode(), hashlib.sha256).hexdigest()

    def store_verification_blob(self, login, service):
        """Hands the service the blob that tells a device whether a password is this account's."""
        login.request(service, "PUT", VERIFICATION_PATH, {"verification_blob": self._seal(CHECK_TEXT)})

    def _seal(self, data):
        nonce = os.urandom(12)
        return base64.b64encode(b"\x01" + nonce + AESGCM(self.enc).encrypt(nonce, data, None)).decode()
