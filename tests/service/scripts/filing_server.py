"""A stand-in for the tax administration's filing service, for the tests.

filing_server.py MODE CERT KEY PORT_FILE LOG_FILE [LOCATION]
Serves HTTPS with CERT/KEY (plain HTTP when CERT is "-") on 127.0.0.1, writes
its port to PORT_FILE, and logs each request (headers as JSON, a blank line,
the body) to LOG_FILE. MODE: ok (JSON reference), text (a long plain-text
answer), error (500), redirect (302 to LOCATION), hang (never answers).
"""
import http.server
import json
import os
import ssl
import sys
import time

mode, cert, key, port_file, log_file = sys.argv[1:6]
location = sys.argv[6] if len(sys.argv) > 6 else ""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(log_file, "wb") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers)}).encode())
            log.write(b"\n\n" + body)
        if mode == "hang":
            time.sleep(60)
            return
        if mode == "error":
            self.send_response(500)
            self.end_headers()
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        reply = ("  " + "R" * 100 + "\n").encode() if mode == "text" else json.dumps(
            {"reference": "DGI-2025-000123", "statut": "recu"}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
if cert != "-":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
