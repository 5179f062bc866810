#!/usr/bin/env python3
"""A loopback update endpoint for tests: serves the files of a folder over plain HTTP on a free
port of 127.0.0.1 and prints that port on its first line.

A file NAME with a sibling NAME.cortar is sent with its whole length announced but only its first
half, and the connection is then closed (a download cut short). With --lento N every answer waits
N seconds first (a stalled server); with --tasa B files go out at about B bytes a second."""
import argparse
import http.server
import os
import sys
import time

p = argparse.ArgumentParser()
p.add_argument("carpeta")
p.add_argument("--lento", type=float, default=0)
p.add_argument("--tasa", type=int, default=0)
a = p.parse_args()
raiz = os.path.realpath(a.carpeta)


class Manejador(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if a.lento:
            time.sleep(a.lento)
        ruta = os.path.realpath(os.path.join(raiz, self.path.split("?", 1)[0].lstrip("/")))
        if not ruta.startswith(raiz + os.sep) or not os.path.isfile(ruta):
            self.send_error(404)
            return
        with open(ruta, "rb") as f:
            datos = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        if os.path.exists(ruta + ".cortar"):
            self.wfile.write(datos[: len(datos) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if not a.tasa:
            self.wfile.write(datos)
            return
        trozo = max(1, a.tasa // 20)
        try:
            for i in range(0, len(datos), trozo):
                self.wfile.write(datos[i : i + trozo])
                self.wfile.flush()
                time.sleep(0.05)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away (a test kills it in the middle)

    def log_message(self, *args):
        pass


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
