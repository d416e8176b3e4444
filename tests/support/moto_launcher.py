#!/usr/bin/env python3
"""Runs moto's S3 server on 127.0.0.1 as the storage peer of the tests.

Usage: moto_launcher.py [PORT]   (no port, or 0: a free one)

Makes an IAM user with an allow-all policy and an access key (the only unauthenticated
calls), then prints one JSON line with the endpoint and the key on stdout and keeps serving.
Reads commands from stdin, one a line, and answers each with one line:
    create-bucket NAME   ->  "ok" or "error: ..."
Exits when stdin closes. Everything else the server writes goes to stderr.
"""

import json
import logging
import os
import socket
import sys
import threading
from urllib.parse import quote, unquote, urlsplit

# create_user, put_user_policy, create_access_key: moto checks signatures from the next call on.
SETUP_CALLS = 3
REGION = "us-east-1"
HOST = "127.0.0.1"
MISSING_MOTO = "moto's S3 server is missing: python3 cannot import moto.server"

# The protocol owns the real stdout; anything else printing to it lands on stderr.
protocol = os.fdopen(os.dup(1), "w", buffering=1, encoding="utf-8")
os.dup2(2, 1)
sys.stdout = sys.stderr


def answer(line):
    protocol.write(line + "\n")
    protocol.flush()


def fail(message):
    answer(json.dumps({"error": message}))
    sys.exit(1)


os.environ["INITIAL_NO_AUTH_ACTION_COUNT"] = str(SETUP_CALLS)
logging.getLogger("werkzeug").setLevel(logging.ERROR)
try:
    import moto.server
    from moto.iam import access_control

    import boto3
    import botocore.auth
    import botocore.config
    import botocore.exceptions
except ImportError as error:
    print(f"moto_launcher: {error}", file=sys.stderr)
    fail(MISSING_MOTO)

BOTO_ERRORS = (botocore.exceptions.BotoCoreError, botocore.exceptions.ClientError)


def patch_signature_checks():
    """moto rebuilds the canonical request from the decoded URI; re-encode it as a signer does."""
    original_init = access_control.IAMRequestBase.__init__

    def init(self, *args, **kwargs):
        # moto passes the decoded URI; the request target as sent keeps a literal "%41" apart
        # from "A". Both arrive as "path?query"; a "?" inside the path stays encoded.
        names = ("account_id", "method", "path", "data", "body", "headers", "action")
        values = dict(zip(names, args), **kwargs)
        if "Authorization" not in values["headers"] and isinstance(self, access_control.S3IAMRequest):
            # moto fails with a KeyError (500); S3 refuses anonymous access to a private bucket.
            self._data = values["data"]
            self._raise_access_denied()
        target = getattr(values["headers"], "environ", {}).get("RAW_URI") or values["path"]
        parts = urlsplit(target)
        values["path"] = quote(unquote(parts.path), safe="/-_.~") + ("?" + parts.query if parts.query else "")
        original_init(self, **values)

    def canonical_query_string_url(self, parts):
        if not parts.query:
            return ""
        pairs = []
        for pair in parts.query.split("&"):
            key, _, value = pair.partition("=")
            pairs.append((quote(unquote(key), safe="-_.~"), quote(unquote(value), safe="-_.~")))
        return "&".join(f"{key}={value}" for key, value in sorted(pairs))

    access_control.IAMRequestBase.__init__ = init
    botocore.auth.SigV4Auth._canonical_query_string_url = canonical_query_string_url


def serve(port):
    """Starts moto's server in a daemon thread on HOST:port (0: a free one); returns the port.

    run_simple takes a listening socket from its reloader through WERKZEUG_SERVER_FD; handing
    it ours leaves no window in which another program could take a free port.
    """
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind((HOST, port))
        listener.listen(128)
    except OSError as error:
        fail(f"moto's server cannot listen on {HOST}:{port}: {error.strerror}")
    port = listener.getsockname()[1]
    os.environ["WERKZEUG_RUN_MAIN"] = "true"
    os.environ["WERKZEUG_SERVER_FD"] = str(listener.detach())
    threading.Thread(
        target=moto.server.main, args=(["-H", HOST, "-p", str(port)],), daemon=True
    ).start()
    return port


def client(service, endpoint, key_id, secret):
    config = botocore.config.Config(
        retries={"total_max_attempts": 1},
        s3={"addressing_style": "path"},
        connect_timeout=10,
        read_timeout=20,
    )
    return boto3.client(
        service,
        endpoint_url=endpoint,
        region_name=REGION,
        aws_access_key_id=key_id,
        aws_secret_access_key=secret,
        config=config,
    )


def make_access_key(endpoint):
    iam = client("iam", endpoint, "setup", "setup")
    user = "quarlo-test"
    iam.create_user(UserName=user)
    policy = {
        "Version": "2012-10-17",
        "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}],
    }
    iam.put_user_policy(UserName=user, PolicyName="allow-all", PolicyDocument=json.dumps(policy))
    key = iam.create_access_key(UserName=user)["AccessKey"]
    return key["AccessKeyId"], key["SecretAccessKey"]


def expect_signature_checks(endpoint, key_id):
    """Set-up is only sound if a wrong secret is refused from now on."""
    try:
        client("s3", endpoint, key_id, "wrong-secret").list_buckets()
    except botocore.exceptions.ClientError as error:
        if error.response["Error"]["Code"] == "SignatureDoesNotMatch":
            return
        fail(f"moto answered a wrong secret with {error.response['Error']['Code']}")
    fail("moto accepted a request signed with a wrong secret")


def patch_upload_start_times():
    """moto lists every multipart upload as started at one fixed time; give each its own, as S3 does."""
    import re
    from datetime import datetime, timezone

    from moto.s3 import models, responses

    started = {}
    original_init = models.FakeMultipart.__init__

    def init(self, *args, **kwargs):
        original_init(self, *args, **kwargs)
        now = datetime.now(timezone.utc)
        started[self.id] = now.strftime("%Y-%m-%dT%H:%M:%S.") + f"{now.microsecond // 1000:03d}Z"

    original_list = responses.S3Response.list_multipart_uploads

    def with_start_time(match):
        upload = match.group(0)
        found = re.search(r"<UploadId>([^<]*)</UploadId>", upload)
        if not found or found.group(1) not in started:
            return upload
        return re.sub(r"<Initiated>[^<]*</Initiated>", f"<Initiated>{started[found.group(1)]}</Initiated>", upload)

    def list_multipart_uploads(self):
        result = original_list(self)
        fix = lambda body: re.sub(r"<Upload>.*?</Upload>", with_start_time,
                                  body.decode() if isinstance(body, bytes) else body, flags=re.S)
        if isinstance(result, tuple):
            return result[:-1] + (fix(result[-1]),)
        return fix(result)

    models.FakeMultipart.__init__ = init
    responses.S3Response.list_multipart_uploads = list_multipart_uploads


def patch_conditional_writes():
    """moto checks a put's "if-match" or "if-none-match" and stores the object in separate steps,
    so two conditional writes at once could both pass; the store checks and writes as one step."""
    from moto.s3 import responses

    lock = threading.Lock()
    original_put = responses.S3Response.put_object

    def put_object(self):
        with lock:
            return original_put(self)

    responses.S3Response.put_object = put_object


def main():
    patch_signature_checks()
    patch_upload_start_times()
    patch_conditional_writes()
    port = serve(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
    endpoint = f"http://{HOST}:{port}"
    try:
        key_id, secret = make_access_key(endpoint)
    except BOTO_ERRORS as error:
        fail(f"cannot make the test user: {error}")
    expect_signature_checks(endpoint, key_id)
    answer(json.dumps({
        "endpoint": endpoint,
        "accessKeyID": key_id,
        "secretAccessKey": secret,
        "region": REGION,
    }))

    s3 = client("s3", endpoint, key_id, secret)
    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "create-bucket" and argument:
            try:
                s3.create_bucket(Bucket=argument)
                answer("ok")
            except BOTO_ERRORS as error:
                answer(f"error: {error}")
        else:
            answer(f"error: unknown command: {line.strip()}")
    # stdin closed: the daemon server thread ends with the process.


if __name__ == "__main__":
    main()
