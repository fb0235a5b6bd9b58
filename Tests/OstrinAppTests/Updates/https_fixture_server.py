#!/usr/bin/env python3
"""Serves the update tests' fixtures over HTTPS on 127.0.0.1.

Usage: https_fixture_server.py ROUTES CERTIFICATE KEY LOG

ROUTES is a JSON object from request path to a route:
  {"file": F}                     answers 200 with the bytes of F
  {"status": N, "location": U}    answers N with a Location header and no body
  {"file": F, "chunked": true}    sends F in chunks, without announcing its size
  {"file": F, "declaredLength": N} announces N bytes, sends F, and closes
  {"stall": true}                 announces a large body, sends one byte, then waits for the client
Any other path answers 404. Each request is appended to LOG as one JSON line with its path and
headers. The chosen port is printed on standard output once the server listens.
"""
import http.server
import json
import ssl
import sys

ROUTES_FILE, CERTIFICATE, KEY, LOG = sys.argv[1:5]
with open(ROUTES_FILE, encoding="utf-8") as routes_file:
    ROUTES = json.load(routes_file)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        route = ROUTES.get(self.path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b""
        if "file" in route:
            with open(route["file"], "rb") as body_file:
                body = body_file.read()
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        if route.get("stall"):
            self.send_header("Content-Length", "100000000")
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            # Returns when the client closes the connection.
            self.rfile.read(1)
            self.close_connection = True
        elif route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(body), 65536):
                chunk = body[start:start + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        elif "declaredLength" in route:
            self.send_header("Content-Length", str(route["declaredLength"]))
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or hang up are part of the tests.
        pass


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERTIFICATE, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
