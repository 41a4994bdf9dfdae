# Loopback HTTPS server for the network tests: logs every request it receives, then answers
# 204 (or, with "stall", keeps the request waiting for a minute first).
#
#   https_server.py <certificate> <key> <port file> <log file> [stall]
#
# The log uses the request-record format of the platform's recorder mode (request/header/
# body/end lines), so the tests read both with one parser.
import http.server
import os
import ssl
import sys
import threading
import time

certificate, key, port_file, log_file = sys.argv[1:5]
stall = len(sys.argv) > 5 and sys.argv[5] == "stall"
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        block = "request %s %s\n" % (self.command, self.path)
        for name, value in self.headers.items():
            block += "header %s: %s\n" % (name, value)
        block += "body %d\n%s\nend\n" % (len(body), body.decode("latin-1"))
        with log_lock, open(log_file, "a") as log:
            log.write(block)
        if stall:
            time.sleep(60)
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    do_GET = do_POST = do_PUT = handle_any

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes are part of the tests


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
