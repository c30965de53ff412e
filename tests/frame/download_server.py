#!/usr/bin/env python3
"""The test download server: serves a folder on 127.0.0.1 (port 80 by
default), with a few answers no real file gives:
  /cut/<path>       announces 100 bytes more than it sends, then closes
  /slow/<path>      sends 4 KiB every 100 ms
  /redirect/<path>  redirects to /<path># (an address ending in "#")
Anything else is the file under the folder, or 404. Writes "ready" into the
ready file once it listens; ends when the stop file appears, or after five
minutes at most."""
import http.server, os, socketserver, sys, threading, time

root, port, ready, stop = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def file_bytes(self, path):
        full = os.path.normpath(os.path.join(root, path.lstrip("/").split("?")[0]))
        if not full.startswith(os.path.normpath(root)) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path.split("#")[0]
        for prefix in ("/cut/", "/slow/", "/redirect/"):
            if path.startswith(prefix):
                rest = path[len(prefix) - 1:]
                break
        else:
            prefix, rest = "", path
        if prefix == "/redirect/":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1" + rest + "#")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = self.file_bytes(rest)
        if data is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data) + (100 if prefix == "/cut/" else 0)))
        self.end_headers()
        try:
            if prefix == "/slow/":
                for at in range(0, len(data), 4096):
                    self.wfile.write(data[at:at + 4096])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    allow_reuse_address = True
    daemon_threads = True


# A server of the run before may still hold the port for a moment.
for attempt in range(50):
    try:
        server = Server(("127.0.0.1", port), Handler)
        break
    except OSError:
        time.sleep(0.2)
else:
    sys.exit(1)
with open(ready, "w") as f:
    f.write("ready")
threading.Thread(target=server.serve_forever, daemon=True).start()
deadline = time.time() + 300
while not os.path.exists(stop) and time.time() < deadline:
    time.sleep(0.2)
server.shutdown()
server.server_close()
