"""Web mail peer: answers GET /qel/mail.php with the reply given.

webmail_peer.py REPLY OUTFILE; each request line goes to OUTFILE. Prints
"PORT <n>" once it listens on 127.0.0.1.
"""
import http.server
import sys

reply = sys.argv[1].encode()
out_path = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(out_path, "a") as f:
            f.write(self.requestline + "\n")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
