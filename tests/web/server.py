#!/usr/bin/env python3
"""Serves one folder on 127.0.0.1 and keeps what the page posts back.

usage: server.py ROOT OUTDIR PORTFILE
       server.py --with-hooks PAGE OUT

GET serves files under ROOT. A page (.html) asked for with ?test in its URL
is served with the tests' script (hooks.js, beside this file) put in after
its own first script; without ?test it is served as it ships. POST
/result/NAME writes the request body to OUTDIR/NAME. The port the system
picked is written to PORTFILE once the server listens. Runs until killed.

--with-hooks writes PAGE with the tests' script put in to OUT, for a page
opened from the disk.
"""
import http.server
import os
import sys
import urllib.parse

HOOKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'hooks.js')


def with_hooks(page):
    """The page with hooks.js after its own first script, which makes Module
    and the page's handlers; the program's script comes later."""
    marker = b'</script>'
    at = page.find(marker)
    if at < 0:
        raise ValueError('the page has no script of its own to put the test hooks after')
    at += len(marker)
    hooks = open(HOOKS, 'rb').read()
    return page[:at] + b'\n<script>\n' + hooks + b'</script>' + page[at:]


def main():
    if sys.argv[1:2] == ['--with-hooks']:
        page, out = sys.argv[2:4]
        with open(out, 'wb') as written:
            written.write(with_hooks(open(page, 'rb').read()))
        return
    root, outdir, portfile = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            url = urllib.parse.urlparse(self.path)
            if not url.path.endswith('.html') or 'test' not in urllib.parse.parse_qs(url.query,
                                                                                    keep_blank_values=True):
                super().do_GET()
                return
            path = self.translate_path(url.path)
            try:
                page = with_hooks(open(path, 'rb').read())
            except OSError:
                self.send_error(404)
                return
            except ValueError as error:
                self.send_error(500, str(error))
                return
            self.send_response(200)
            self.send_header('Content-Type', 'text/html; charset=utf-8')
            self.send_header('Content-Length', str(len(page)))
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            self.wfile.write(page)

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
