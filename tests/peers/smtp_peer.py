"""SMTP peer for the e-mail tests: aiosmtpd on 127.0.0.1.

smtp_peer.py PORT OUTFILE [--auth USER:PASS] [--refuse ADDR] [--busy ADDR[:N]]
             [--tls CERT KEY] [--exit-after N]
(--refuse: 550 for ADDR; --busy: 450 for ADDR, the first N times or always,
each refusal recorded as {"refused": ADDR}; --exit-after: the process ends
while message N + 1 is being sent)
Each accepted message is one JSON line in OUTFILE: the client's address and
port (one per connection), the envelope, the data, the login used and whether
the session ran under TLS. Prints "PORT <n>" once it listens.
"""
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

args = sys.argv[1:]
port = int(args.pop(0))
out_path = args.pop(0)
auth = None
refuse = set()
busy = {}
tls = None
exit_after = 0
while args:
    a = args.pop(0)
    if a == "--auth":
        auth = args.pop(0).split(":", 1)
    elif a == "--refuse":
        refuse.add(args.pop(0))
    elif a == "--busy":
        address, _, times = args.pop(0).partition(":")
        busy[address] = int(times) if times else -1
    elif a == "--tls":
        tls = (args.pop(0), args.pop(0))
    elif a == "--exit-after":
        exit_after = int(args.pop(0))

count = 0
logins = {}


def record(entry):
    with open(out_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in refuse:
            return "550 5.1.1 mailbox unavailable"
        if busy.get(address, 0) != 0:
            busy[address] -= 1
            record({"refused": address})
            return "450 4.2.1 mailbox busy"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        if exit_after and count >= exit_after:
            os._exit(0)  # gone in the middle of the next message
        record({
            "peer": "%s:%d" % session.peer[:2],
            "from": envelope.mail_from,
            "to": envelope.rcpt_tos,
            "data": envelope.content.decode("utf-8", "replace"),
            "login": logins.get(id(session)),
            "tls": session.ssl is not None,
        })
        count += 1
        return "250 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    login = auth_data.login.decode()
    password = auth_data.password.decode()
    record({"auth": mechanism, "login": login, "tls": session.ssl is not None,
            "ok": [login, password] == auth})
    if [login, password] == auth:
        logins[id(session)] = login
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


kwargs = {}
if auth:
    kwargs.update(authenticator=authenticator, auth_required=True, auth_require_tls=tls is not None)
if tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(tls[0], tls[1])
    kwargs.update(tls_context=context)
controller = Controller(Handler(), hostname="127.0.0.1", port=port, **kwargs)
controller.start()
print("PORT %d" % port, flush=True)
try:
    while True:
        asyncio.run(asyncio.sleep(3600))
except KeyboardInterrupt:
    pass
