# Loopback SMTP sink for the report mail tests: stores every message it is given.
#
#   smtp_sink.py <mode> <certificate> <key> <port file> <folder>
#
# Modes: "starttls" offers STARTTLS with the certificate; "none" offers no STARTTLS; "silent" accepts
# and never answers. (A wrong-host test passes a certificate for another name in "starttls" mode.)
# Each message goes to <folder>/mail-<n>.eml (the DATA bytes, dot-stuffing undone) with
# <folder>/mail-<n>.env ("from <address>", "to <address>", "tls 0|1" lines), written by rename so a
# reader never sees half of one.
import os
import socketserver
import ssl
import sys
import threading
import time

mode, certificate, key, port_file, folder = sys.argv[1:6]
counter_lock = threading.Lock()
counter = [0]

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def send(self, text):
        self.sock.sendall(text.encode("ascii") + b"\r\n")

    def line(self):
        while b"\r\n" not in self.buffer:
            data = self.sock.recv(65536)
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line


def store(sender, recipients, data, tls):
    with counter_lock:
        counter[0] += 1
        n = counter[0]
    base = os.path.join(folder, "mail-%d" % n)
    with open(base + ".eml.tmp", "wb") as f:
        f.write(data)
    with open(base + ".env.tmp", "w") as f:
        f.write("from %s\n" % sender)
        for r in recipients:
            f.write("to %s\n" % r)
        f.write("tls %d\n" % (1 if tls else 0))
    os.rename(base + ".eml.tmp", base + ".eml")
    os.rename(base + ".env.tmp", base + ".env")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        if mode == "silent":
            time.sleep(120)
            return
        c = Connection(self.request)
        tls = False
        sender, recipients = "", []
        c.send("220 localhost ESMTP sink")
        while True:
            line = c.line()
            if line is None:
                return
            word = line.split(b" ", 1)[0].upper()
            argument = line[len(word) + 1:].decode("latin-1")
            if word in (b"EHLO", b"HELO"):
                if mode == "starttls" and not tls:
                    c.sock.sendall(b"250-localhost\r\n250-STARTTLS\r\n250 8BITMIME\r\n")
                else:
                    c.sock.sendall(b"250-localhost\r\n250 8BITMIME\r\n")
            elif word == b"STARTTLS" and mode == "starttls" and not tls:
                c.send("220 go ahead")
                try:
                    c.sock = context.wrap_socket(self.request, server_side=True)
                except (ssl.SSLError, OSError):
                    return  # the client refused the certificate
                c.buffer = b""
                tls = True
            elif word == b"MAIL":
                sender = argument.split(":", 1)[1].strip() if ":" in argument else argument
                recipients = []
                c.send("250 OK")
            elif word == b"RCPT":
                recipients.append(argument.split(":", 1)[1].strip() if ":" in argument else argument)
                c.send("250 OK")
            elif word == b"DATA":
                c.send("354 end with .")
                data = b""
                while True:
                    l = c.line()
                    if l is None:
                        return
                    if l == b".":
                        break
                    if l.startswith(b"."):
                        l = l[1:]
                    data += l + b"\r\n"
                store(sender, recipients, data, tls)
                c.send("250 stored")
            elif word == b"QUIT":
                c.send("221 bye")
                return
            elif word in (b"RSET", b"NOOP"):
                c.send("250 OK")
            else:
                c.send("502 not here")

    def finish(self):
        try:
            self.request.close()
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


server = Server(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
