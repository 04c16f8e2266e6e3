#!/usr/bin/python3
"""A Fieldhub node for the tests: answers the program's request frames over
HTTP on 127.0.0.1 and records every request.

Requests: POST with the frame as the body (the program posts to "//p"), or
GET "<any path>?cmd=<percent-encoded frame>" as a virtual Fieldhub. The
update page "/qel/Setup/QELV.php" answers with a settable text.

Control (JSON over HTTP, used by the tests):
  GET  /__log      every request so far: request line, path, body, frame, agent
  GET  /__lines    the same as text: request line, frame, agent by tabs
  POST /__reset    forget the log and return to the default node
  POST /__control  {"mode": ..., "count": n, "delay_ms": n, "raw": [...],
                    "update_reply": text, "node": {field: value}}
  POST /__release  lets one reply held in the "hold" mode go

Modes: normal; refuse (log-on answered without 'A'); wrongseq (reply with
the next sequence number); silent (never answer); late (answer after
delay_ms); hold (answer once the test releases the reply); short (reply cut
short); empty (an empty body); logoff (the bare "nnP" frame). "count" limits
the mode to the next n frames. "raw" replies are used first, one per frame,
with "{seq}" replaced by the request's sequence.

Prints "PORT <n>" on stdout once it listens; stopped by its process id.
"""
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def default_node():
    return {
        "name": "Pump House",
        "version": "FH 2.07",
        "smtp": "mail.example.net",
        "ntp": "ntp.example.net",
        "ftp": "ftp.example.net",
        "ftp_user": "hub",
        "ftp_password": "pw",
        "ftp_dir": "/logs",
        "ftp_active": 1,
        "bst": 1,
        "num_emails": 10, "num_sms": 5, "num_conversions": 10, "num_inputs": 16,
        "num_outputs": 16, "num_states": 8, "num_events": 2, "num_serials": 10,
        "ai": [100 * i for i in range(16)],
        "ao": [10 * i for i in range(16)],
        "states": [i for i in range(8)],
        "do": [i % 2 for i in range(16)],
        "conversions": [
            {"slot": 0, "raw_min": 0, "raw_max": 4095, "scale_min": "+0000000000", "scale_max": "+0010000000",
             "name": "Temp", "units": "degC", "kind": "I", "flag": "1"},
            {"slot": 1, "raw_min": 10, "raw_max": 4000, "scale_min": "-0000250000", "scale_max": "+0000230000",
             "name": "", "units": "bar", "kind": "O", "flag": "0"},
        ],
        "input_names": [[2, "Tank level"], [0, "Flow"]],
        "output_names": [[1, "Valve"]],
        "do_names": ["Pump"],
        "state_names": ["Counter"],
        "subnodes": [["10.0.0.5", "Pump House", "F"], ["10.0.0.6", "Annex", "S"]],
        "messages": {
            "0": "F012ops@site.orgT013boss@site.orgS005AlarmB006Alarm!E1A0",
            "1": "F021service:+447700900123T019modem:+447700900999S000B004TestE0A1",
        },
        "serials": {"3": "N004LiteS006On\r\nOk"},
        "events": ["N004PumpC004001AE008004A002" + "1S1", "N004StopC000E000S0"],
    }


class State:
    def __init__(self):
        self.log = []
        self.mode = "normal"
        self.count = -1
        self.delay_ms = 0
        self.raw = []
        self.update_reply = "Latest ***1.169*** QEL"
        self.node = default_node()


STATE = State()
# Replies held in the "hold" mode wait for a release each.
RELEASES = threading.Semaphore(0)


def counted(text):
    return "%03d%s" % (len(text), text)


def frame(seq, letter, body):
    if letter == "E":
        return "%s%s%05d%s" % (seq, letter, 5 + len(body), body)
    return "%s%s%03d%s" % (seq, letter, len(body), body)


def io_values(node):
    return ("0" + "I" + "".join("%05d" % v for v in node["ai"]) + "O" + "".join("%05d" % v for v in node["ao"]) +
            "S" + "".join("%05d" % v for v in node["states"]) + "B" + "".join("1" if v else "0" for v in node["do"]))


def settings(node):
    return ("T120000010124" + "N" + counted(node["name"]) + "M" + counted(node["smtp"]) +
            "V" + counted(node["version"]) + "E%02d" % node["num_emails"] + "S%02d" % node["num_sms"] +
            "C%02d" % node["num_conversions"] + "I%02d" % node["num_inputs"] + "O%02d" % node["num_outputs"] +
            "B16" + "S%02d" % node["num_states"] + "E%03d" % node["num_events"] + "L0100" +
            "S%04d" % node["num_serials"] + "S00" + "N" + counted(node["ntp"]) + "B%d" % node["bst"] +
            "F" + counted(node["ftp"]) + "U" + counted(node["ftp_user"]) + "P" + counted(node["ftp_password"]) +
            "R" + counted(node["ftp_dir"]) + "M%d" % node["ftp_active"] + "S00" + "M001122334455")


def conversions(node):
    out = "C"
    for c in node["conversions"]:
        out += "%02d%05d%05d%s%s" % (c["slot"], c["raw_min"], c["raw_max"], c["scale_min"], c["scale_max"])
        out += "N" + counted(c["name"]) + "U" + counted(c["units"]) + c["kind"] + c["flag"]
    return out


def port_names(node):
    out = "D"
    out += "I" + "".join("%02d%s" % (conv, counted(name)) for conv, name in node["input_names"])
    out += "O" + "".join("%02d%s" % (conv, counted(name)) for conv, name in node["output_names"])
    out += "B" + "".join(counted(name) for name in node["do_names"])
    out += "S" + "".join(counted(name) for name in node["state_names"])
    return out


def subnodes(node):
    out = ""
    for i in range(10):
        ip, name, kind = node["subnodes"][i] if i < len(node["subnodes"]) else ("", "", "N")
        out += counted(ip) + counted(name) + kind
    return out


def answer(text):
    """The reply frame to one request frame, as the device gives it."""
    node = STATE.node
    if len(text) < 3:
        return "00?000"
    seq, letter, body = text[0:2], text[2], text[6:]
    if letter == "P":
        return frame(seq, "P", "A" if STATE.mode != "refuse" else "R")
    if letter == "G":
        return frame(seq, "G", io_values(node))
    if letter in "obs":
        port = int(body[0:5]) - 1
        value = int(body[5:]) if body[5:].isdigit() else 0
        table = {"o": "ao", "b": "do", "s": "states"}[letter]
        if 0 <= port < len(node[table]):
            node[table][port] = value
        return frame(seq, letter, "")
    if letter == "c":
        if body.startswith("N"):
            node["name"] = body[4:4 + int(body[1:4])]
        return frame(seq, "c", "")
    if letter == "C":
        return frame(seq, "C", settings(node))
    if letter == "D":
        return frame(seq, "D", subnodes(node))
    if letter == "T":
        return frame(seq, "T", conversions(node) if body.startswith("C") else port_names(node))
    if letter in "tmxe":
        return frame(seq, letter, "")
    if letter == "E":
        first = int(body[0:3]) if body[0:3].isdigit() else 0
        return frame(seq, "E", "".join(node["events"][first:]))
    if letter == "M":
        return frame(seq, "M", body[0:2] + node["messages"].get(str(int(body[0:2] or "0")), ""))
    if letter == "X":
        return frame(seq, "X", body[0:3] + node["serials"].get(str(int(body[0:3] or "0")), ""))
    return frame(seq, "?", "")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out at once

    def log_message(self, *args):
        pass

    def reply(self, text, status=200, ctype="text/plain"):
        data = text.encode("latin-1")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def record(self, body, frame_text):
        with LOCK:
            STATE.log.append({
                "requestline": self.requestline,
                "path": self.path,
                "body": body,
                "frame": frame_text,
                "agent": self.headers.get("User-Agent", ""),
                "proxy": self.headers.get("Via", ""),
            })

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(n).decode("latin-1") if n > 0 else ""

    def do_GET(self):
        # http.server folds "//p" in self.path; the request line keeps it.
        if self.path == "/__log":
            with LOCK:
                text = json.dumps(STATE.log)
            return self.reply(text, ctype="application/json")
        if self.path == "/__lines":
            # One request a line: request line, frame, user agent, by tabs;
            # backslash, tab, CR and LF escaped.
            def esc(t):
                return t.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")
            with LOCK:
                text = "".join("%s\t%s\t%s\n" % (esc(r["requestline"]), esc(r["frame"]), esc(r["agent"]))
                               for r in STATE.log)
            return self.reply(text)
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/qel/Setup/QELV.php":
            self.record("", "")
            with LOCK:
                text = STATE.update_reply
            return self.reply(text)
        query = parsed.query
        cmd = ""
        if query.startswith("cmd="):
            cmd = urllib.parse.unquote(query[4:], encoding="latin-1")
        self.serve_frame("", cmd)

    def do_POST(self):
        body = self.read_body()
        if self.path == "/__reset":
            with LOCK:
                STATE.__init__()
            return self.reply("ok")
        if self.path == "/__release":
            RELEASES.release()
            return self.reply("ok")
        if self.path == "/__control":
            settings_ = json.loads(body or "{}")
            with LOCK:
                for key in ("mode", "count", "delay_ms", "raw", "update_reply"):
                    if key in settings_:
                        setattr(STATE, key, settings_[key])
                STATE.node.update(settings_.get("node", {}))
            return self.reply("ok")
        self.serve_frame(body, body)

    def serve_frame(self, body, text):
        self.record(body, text)
        with LOCK:
            seq = text[0:2] if len(text) >= 2 else "00"
            raw = STATE.raw.pop(0) if STATE.raw else None
            mode = STATE.mode
            if raw is None and STATE.count > 0:
                STATE.count -= 1
                if STATE.count == 0:
                    STATE.mode, STATE.count = "normal", -1
            delay = STATE.delay_ms
            out = raw.replace("{seq}", seq) if raw is not None else None
            if out is None:
                if mode == "silent":
                    pass
                elif mode == "wrongseq":
                    out = answer(("%02d" % ((int(seq) + 1) % 100) if seq.isdigit() else "00") + text[2:])
                elif mode == "short":
                    out = answer(text)[:-2]
                elif mode == "empty":
                    out = ""
                elif mode == "logoff":
                    out = seq + "P"
                else:
                    out = answer(text)
        if raw is None and mode == "silent":
            time.sleep(60)
            self.close_connection = True
            return
        if raw is None and mode == "late":
            time.sleep(delay / 1000.0)
        if raw is None and mode == "hold":
            RELEASES.acquire(timeout=60)
        try:
            self.reply(out + "\r\n" if out else "")
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
