#!/usr/bin/env python3
"""The page as someone opens it where sound needs a gesture: it waits on its
start screen; one click there enters fullscreen, starts the sound and the
show; leaving fullscreen ends the show and closes its sound.

usage: click.py URL PROFILE_DIR

Drives headless Chromium over its DevTools pipe (file descriptors 3 and 4:
JSON messages ended by a NUL byte), so no network port is opened. Exits 1
with a line on stderr for each check that fails.
"""
import json
import os
import select
import signal
import subprocess
import sys
import time

failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message, file=sys.stderr)


class Browser:
    def __init__(self, url, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire_pipe():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)
            # dup2 onto the same number keeps close-on-exec: clear it anyway.
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--enable-unsafe-swiftshader',
             '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile,
             '--remote-debugging-pipe', url],
            preexec_fn=wire_pipe, close_fds=False, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b''
        self.next_id = 0
        self.session = None

    def close(self):
        """Ends every process of the browser's group and waits until the last is gone."""
        group = self.process.pid
        try:
            os.killpg(group, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            pass
        for _ in range(50):
            try:
                os.killpg(group, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        else:
            try:
                os.killpg(group, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()

    def call(self, method, **params):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params}
        if self.session:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + 30
        while True:
            while b'\0' in self.buffer:
                raw, self.buffer = self.buffer.split(b'\0', 1)
                reply = json.loads(raw)
                if reply.get('id') == self.next_id:
                    if 'error' in reply:
                        raise RuntimeError('%s: %s' % (method, reply['error']))
                    return reply['result']
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise RuntimeError(method + ': no answer from the browser')
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError(method + ': the browser went away')
            self.buffer += chunk

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True)
        return result['result'].get('value')

    def wait_for(self, expression, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.2)
        return None


def main():
    url, profile = sys.argv[1:3]
    browser = Browser(url, profile)
    try:
        pages = [t for t in browser.call('Target.getTargets')['targetInfos'] if t['type'] == 'page']
        browser.session = browser.call('Target.attachToTarget', targetId=pages[0]['targetId'],
                                       flatten=True)['sessionId']
        shown = browser.wait_for("!document.getElementById('start').hidden && "
                                 "document.getElementById('start').textContent", 30)
        print('before the click: %r on the screen, show started: %s'
              % (shown, browser.evaluate('!!(Module.fhAudio && Module.fhAudio.node)')))
        if shown != 'click to start':
            fail('no start screen')
            return
        box = browser.evaluate("JSON.stringify(document.getElementById('start').getBoundingClientRect())")
        box = json.loads(box)
        x, y = box['x'] + box['width'] / 2, box['y'] + box['height'] / 2
        for kind in ('mousePressed', 'mouseReleased'):
            browser.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)
        # Sound running: the node has taken frames from the ring.
        played = browser.wait_for('Module.fhAudio && Module.fhAudio.played > 44100 * 4 && Module.fhAudio.played', 30)
        state = json.loads(browser.evaluate(
            "JSON.stringify({fullscreen: document.fullscreenElement && document.fullscreenElement.id,"
            " audio: Module.fhAudioContext && Module.fhAudioContext.state,"
            " startHidden: document.getElementById('start').hidden})"))
        print('after the click: fullscreen element %r, audio %s, %s bytes played, start screen hidden: %s'
              % (state['fullscreen'], state['audio'], played, state['startHidden']))
        if state['fullscreen'] != 'stage':
            fail('the click did not enter fullscreen')
        if state['audio'] != 'running' or not played:
            fail('the click did not start the sound')
        if not state['startHidden']:
            fail('the start screen stayed')
        # Leaving fullscreen (what Escape does there) ends the show.
        browser.evaluate('document.exitFullscreen()')
        ended = browser.wait_for("!document.getElementById('message').hidden && !Module.fhAudio && "
                                 "document.getElementById('message').textContent", 15)
        print('after leaving fullscreen: %r' % ended)
        if not ended:
            fail('leaving fullscreen did not end the show and its sound')
    finally:
        browser.close()


if __name__ == '__main__':
    try:
        main()
    except RuntimeError as error:
        fail(str(error))
    sys.exit(1 if failures else 0)
