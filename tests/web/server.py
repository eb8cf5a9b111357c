#!/usr/bin/env python3
"""Serves one folder on 127.0.0.1 and keeps what the page posts back.

usage: server.py ROOT OUTDIR PORTFILE

GET serves files under ROOT. POST /result/NAME writes the request body to
OUTDIR/NAME. The port the system picked is written to PORTFILE once the
server listens. Runs until killed.
"""
import http.server
import os
import sys
import urllib.parse


def main():
    root, outdir, portfile = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_POST(self):
            path = urllib.parse.urlparse(self.path).path
            name = os.path.basename(urllib.parse.unquote(path))
            if not path.startswith('/result/') or not name or name.startswith('.'):
                self.send_error(404)
                return
            length = int(self.headers.get('Content-Length', 0))
            body = self.rfile.read(length)
            temporary = os.path.join(outdir, '.' + name)
            with open(temporary, 'wb') as out:
                out.write(body)
            # Whole files only: a reader never sees half a result.
            os.replace(temporary, os.path.join(outdir, name))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    with open(portfile + '.tmp', 'w') as out:
        out.write(str(server.server_address[1]))
    os.replace(portfile + '.tmp', portfile)
    server.serve_forever()


if __name__ == '__main__':
    main()
