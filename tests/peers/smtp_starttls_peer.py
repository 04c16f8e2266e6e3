"""A hostile SMTP peer on 127.0.0.1 for the sender's TLS rules.

smtp_starttls_peer.py PORT OUTFILE CASEFILE GOODCERT GOODKEY BADCERT BADKEY

CASEFILE holds one line per case, in the order they come; a case whose
server takes the mail ("good", "none") lasts until a connection delivers
one, every other case one connection:
"MODE POSITION CODE" with MODE one of
  refuse     STARTTLS offered, answered with CODE (454, 454 with text, 501...)
  handshake  STARTTLS offered, answered 220, then bytes that are no TLS
  badcert    STARTTLS offered, TLS with a certificate the client does not trust
  good       STARTTLS offered, TLS with a certificate the client trusts
  none       no STARTTLS offered
POSITION: where STARTTLS stands among the EHLO lines; CODE: the refusal.
Every connection ends as one JSON line in OUTFILE: its index and mode, the
command lines received in clear and under TLS, whether the password was
seen in clear and whether a message was accepted. Prints "PORT <n>".
"""
import base64
import json
import socket
import ssl
import sys
import threading

port = int(sys.argv[1])
out_path, case_path = sys.argv[2], sys.argv[3]
good = (sys.argv[4], sys.argv[5])
bad = (sys.argv[6], sys.argv[7])
with open(case_path) as f:
    cases = [line.split() for line in f if line.strip()]
lock = threading.Lock()
next_index = [0]  # the connection's
next_case = [0]


def context(pair):
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    c.load_cert_chain(pair[0], pair[1])
    return c


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""
        self.tls = False

    def send(self, text):
        self.sock.sendall(text.encode() + b"\r\n")

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.buf += chunk
        head, _, self.buf = self.buf.partition(b"\n")
        return head.rstrip(b"\r").decode("latin-1")


def ehlo_lines(offer, position):
    lines = ["AUTH LOGIN PLAIN", "8BITMIME", "SIZE 1000000", "PIPELINING"]
    if offer:
        lines.insert(min(position, len(lines)), "STARTTLS")
    out = ["250-qel-test"] + ["250-" + x for x in lines]
    out[-1] = "250 " + out[-1][4:]
    return out


def serve(sock, index, case):
    mode, position, code = (cases[case] + ["none", "0", "454"])[:3] if case < len(cases) else ("none", "0", "454")
    position = int(position)
    record = {"conn": index, "case": case, "mode": mode, "clear": [], "tls": [], "password_clear": False, "delivered": False}
    c = Conn(sock)
    offer = mode != "none"
    try:
        c.send("220 qel-test ESMTP")
        while True:
            cmd = c.line()
            verb = cmd.split(" ")[0].upper()
            record["tls" if c.tls else "clear"].append(verb)
            if verb in ("EHLO", "HELO"):
                for x in ehlo_lines(offer and not c.tls, position):
                    c.send(x)
            elif verb == "STARTTLS" and offer and not c.tls:
                if mode == "refuse":
                    c.send(code + " 4.7.0 TLS not available now")
                elif mode == "handshake":
                    c.send("220 2.0.0 go ahead")
                    sock.sendall(b"this is no TLS at all\r\n")
                    break
                else:
                    c.send("220 2.0.0 go ahead")
                    sock = context(good if mode == "good" else bad).wrap_socket(sock, server_side=True)
                    c.sock, c.buf, c.tls = sock, b"", True
            elif verb == "AUTH":
                c.send("334 VXNlcm5hbWU6")
                c.line()
                c.send("334 UGFzc3dvcmQ6")
                password = base64.b64decode(c.line() or "=").decode("latin-1", "replace")
                if not c.tls:
                    record["password_clear"] = True
                record["password"] = password
                c.send("235 2.7.0 authenticated")
            elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
                c.send("250 OK")
            elif verb == "DATA":
                c.send("354 go on")
                while c.line() != ".":
                    pass
                record["delivered"] = True
                c.send("250 accepted")
            elif verb == "QUIT":
                c.send("221 bye")
                break
            else:
                c.send("502 not here")
    except (EOFError, OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass
        with lock:
            if record["delivered"] or mode not in ("good", "none"):
                next_case[0] += 1
            with open(out_path, "a") as f:
                f.write(json.dumps(record) + "\n")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
print("PORT %d" % port, flush=True)
while True:
    s, _ = listener.accept()
    with lock:
        i = next_index[0]
        next_index[0] += 1
        case = next_case[0]
    threading.Thread(target=serve, args=(s, i, case), daemon=True).start()
