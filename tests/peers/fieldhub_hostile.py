#!/usr/bin/python3
"""A Fieldhub node that answers its polls badly, for the generated tests:
HTTP on 127.0.0.1, the program's frames posted to "//p".

Every poll answer carries fresh random values, and a random.Random(seed)
chooses for each one a behaviour with the mix's weights, in the order of
BEHAVIOURS. Only the values of an answer sent whole, as a 2xx reply with the
right sequence number, are recorded as sent. Every other frame (the log-on,
the clock, ...) is answered well.

Control (JSON over HTTP):
  POST /__mix    {"seed": n, "weights": [...]}: a new mix; forgets the record
  GET  /__whole  one line per answer sent whole: its 16 analogue inputs, 16
                 analogue outputs, 8 states and 16 digital outputs; then
                 "ANSWERS name=count ..." for every behaviour used

Prints "PORT <n>" on stdout once it listens; stopped by its process id.
"""
import json
import random
import socket
import struct
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BEHAVIOURS = [
    "whole",     # 200, the frame
    "redirect",  # 301/302/303/307/308 with a Location and a well-formed frame as its body
    "garble",    # one value character of the frame changed to something that is no value
    "cut",       # the frame cut short, the length header saying so
    "wrongseq",  # the next sequence number
    "server",    # 500 or 503 with a well-formed frame as its body
    "client",    # 400, 403 or 404 with a well-formed frame as its body
    "trailing",  # the frame with characters after it
    "other",     # another command's answer
    "reset",     # the connection reset without an answer
    "http10",    # HTTP/1.0, no length, closed after the frame (whole)
    "chunked",   # the frame in chunks (whole)
    "shortlen",  # a Content-Length smaller than the frame
    "nocontent", # 204
    "status1xx", # "100 Continue" first, then the frame (whole)
]
WHOLE = ("whole", "http10", "chunked", "status1xx")
GARBLE = "xIOSBTa#-: .\x7f"

LOCK = threading.Lock()


class Mix:
    def __init__(self, seed=0, weights=None):
        self.rng = random.Random(seed)
        self.weights = weights or [1] + [0] * (len(BEHAVIOURS) - 1)
        self.whole = []
        self.answers = {}


MIX = Mix()


def frame(seq, letter, body):
    return "%s%s%03d%s" % (seq, letter, len(body), body)


def poll_values(rng):
    ai = [rng.randrange(60001) for _ in range(16)]
    ao = [rng.randrange(60001) for _ in range(16)]
    st = [rng.randrange(60001) for _ in range(8)]
    do = [rng.randrange(2) for _ in range(16)]
    body = ("0" + "I" + "".join("%05d" % v for v in ai) + "O" + "".join("%05d" % v for v in ao) +
            "S" + "".join("%05d" % v for v in st) + "B" + "".join(str(v) for v in do))
    return body, [ai, ao, st, do]


def plain_answer(text):
    seq, letter = text[0:2], text[2:3]
    if letter == "P":
        return frame(seq, "P", "A")
    if letter in ("c", "o", "b", "s", "t", "m", "x", "e"):
        return frame(seq, letter, "")
    return frame(seq, "?", "")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def raw(self, data, close=False):
        try:
            self.wfile.write(data)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        if close:
            self.close_connection = True

    def answer(self, status, reason, body, extra=""):
        data = body.encode("latin-1")
        head = "HTTP/1.1 %d %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n%s\r\n" % (
            status, reason, len(data), extra)
        self.raw(head.encode("latin-1") + data)

    def do_GET(self):
        if self.path == "/__whole":
            with LOCK:
                text = "".join(" ".join(str(v) for part in w for v in part) + "\n" for w in MIX.whole)
                text += "ANSWERS" + "".join(" %s=%d" % kv for kv in sorted(MIX.answers.items())) + "\n"
            return self.answer(200, "OK", text)
        self.answer(404, "Not Found", "")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(n).decode("latin-1") if n > 0 else ""
        global MIX
        if self.path == "/__mix":
            settings = json.loads(body or "{}")
            with LOCK:
                MIX = Mix(settings.get("seed", 0), settings.get("weights"))
            return self.answer(200, "OK", "ok")
        if len(body) < 3 or body[2] != "G":
            return self.answer(200, "OK", plain_answer(body) + "\r\n")
        with LOCK:
            rng = MIX.rng
            behaviour = rng.choices(BEHAVIOURS, MIX.weights)[0]
            MIX.answers[behaviour] = MIX.answers.get(behaviour, 0) + 1
            values_body, values = poll_values(rng)
            seq = body[0:2]
            good = frame(seq, "G", values_body)
            if behaviour in WHOLE:
                MIX.whole.append(values)
            cut = rng.randint(1, len(good) - 1)
            at = rng.randrange(8, len(good))
            spoil = rng.choice([g for g in GARBLE if g != good[at]])
            code = rng.choice([301, 302, 303, 307, 308])
            server = rng.choice([500, 503])
            client = rng.choice([400, 403, 404])
            pieces = sorted(rng.sample(range(1, len(good)), 3))
            trailing = "".join(rng.choice("xyz0123#") for _ in range(rng.randint(1, 6)))
        self.serve(behaviour, seq, good, cut, at, spoil, code, server, client, pieces, trailing)

    def serve(self, behaviour, seq, good, cut, at, spoil, code, server, client, pieces, trailing):
        if behaviour in ("whole",):
            return self.answer(200, "OK", good + "\r\n")
        if behaviour == "redirect":
            return self.answer(code, "Moved", good, "Location: /elsewhere\r\n")
        if behaviour == "garble":
            # Value characters lie from offset 8 on (after "ssGLLL0I"); a run
            # letter there is damage too.
            return self.answer(200, "OK", good[:at] + spoil + good[at + 1:])
        if behaviour == "cut":
            return self.answer(200, "OK", good[:cut])
        if behaviour == "wrongseq":
            other = "%02d" % ((int(seq) + 1) % 100) if seq.isdigit() else "00"
            return self.answer(200, "OK", other + good[2:])
        if behaviour == "server":
            return self.answer(server, "Server Error", good)
        if behaviour == "client":
            return self.answer(client, "Client Error", good)
        if behaviour == "trailing":
            return self.answer(200, "OK", good + trailing)
        if behaviour == "other":
            return self.answer(200, "OK", frame(seq, "c", ""))
        if behaviour == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return None
        if behaviour == "http10":
            head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
            return self.raw((head + good).encode("latin-1"), close=True)
        if behaviour == "chunked":
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
            parts = [good[a:b] for a, b in zip([0] + pieces, pieces + [len(good)])]
            data = head + "".join("%x\r\n%s\r\n" % (len(p), p) for p in parts) + "0\r\n\r\n"
            return self.raw(data.encode("latin-1"))
        if behaviour == "shortlen":
            data = good.encode("latin-1")
            head = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % cut
            return self.raw(head.encode("latin-1") + data, close=True)
        if behaviour == "nocontent":
            return self.raw(b"HTTP/1.1 204 No Content\r\n\r\n")
        if behaviour == "status1xx":
            self.raw(b"HTTP/1.1 100 Continue\r\n\r\n")
            return self.answer(200, "OK", good)
        return self.answer(200, "OK", good)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
