"""The three browser engines the page is tried in, each driven the way Debian
lets it be driven, behind the same small set of calls:

  browser = start(ENGINE, WORKDIR, autoplay=False)
  browser.open(URL)                 navigates and waits for the load
  browser.evaluate(EXPRESSION)      the value of a JavaScript expression (JSON)
  browser.click(SELECTOR)           a real click (a user gesture) on an element
  browser.close()                   ends the browser and every process it made

ENGINE is one of:
  chromium  headless Chromium over its DevTools pipe (file descriptors 3 and
            4: JSON messages ended by a NUL byte), so no port is opened;
  firefox   Firefox ESR under the X display in DISPLAY, through Marionette
            (Debian has no geckodriver): JSON over TCP on 127.0.0.1, each
            message sent as its length, a colon and the JSON;
  webkit    WebKitGTK's MiniBrowser under the X display, through
            WebKitWebDriver (W3C WebDriver over HTTP on 127.0.0.1).
Firefox and WebKit play through the PulseAudio server in PULSE_SERVER.
"""
import json
import os
import select
import signal
import socket
import subprocess
import time
import urllib.request

MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
# What W3C WebDriver and Marionette call an element in their answers.
ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'


class BrowserError(RuntimeError):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def end_group(process):
    """Ends every process of the group the browser leads, waiting for the last."""
    group = process.pid
    try:
        os.killpg(group, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(10)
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
    process.wait()


class Chromium:
    def __init__(self, work, autoplay):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire_pipe():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        options = ['--autoplay-policy=no-user-gesture-required'] if autoplay else []
        self.log = open(os.path.join(work, 'chromium.log'), 'ab')
        self.process = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--enable-unsafe-swiftshader',
             '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--allow-file-access-from-files',
             '--user-data-dir=' + os.path.join(work, 'chromium-profile'),
             '--remote-debugging-pipe'] + options + ['about:blank'],
            preexec_fn=wire_pipe, close_fds=False, start_new_session=True,
            stdout=self.log, stderr=self.log)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b''
        self.next_id = 0
        self.session = None
        pages = [t for t in self.call('Target.getTargets')['targetInfos'] if t['type'] == 'page']
        self.session = self.call('Target.attachToTarget', targetId=pages[0]['targetId'],
                                 flatten=True)['sessionId']
        self.call('Page.enable')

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
                        raise BrowserError('%s: %s' % (method, reply['error']))
                    return reply['result']
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise BrowserError(method + ': no answer from Chromium')
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise BrowserError(method + ': Chromium went away')
            self.buffer += chunk

    def open(self, url):
        self.call('Page.navigate', url=url)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.evaluate("document.readyState == 'complete' && location.href") == url:
                return
            time.sleep(0.1)
        raise BrowserError('the page did not load: ' + url)

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', expression='JSON.stringify(%s)' % expression,
                           returnByValue=True)
        if 'exceptionDetails' in result:
            raise BrowserError('%s: %s' % (expression, result['exceptionDetails'].get('text')))
        value = result['result'].get('value')
        return None if value is None else json.loads(value)

    def click(self, selector):
        box = self.evaluate("document.querySelector(%s).getBoundingClientRect()" % json.dumps(selector))
        x, y = box['x'] + box['width'] / 2, box['y'] + box['height'] / 2
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def close(self):
        end_group(self.process)
        self.log.close()


class Firefox:
    def __init__(self, work, autoplay):
        profile = os.path.join(work, 'firefox-profile')
        os.makedirs(profile, exist_ok=True)
        port = free_port()
        prefs = {
            'marionette.port': port,
            # 0 allows sound without a gesture, 5 blocks all of it.
            'media.autoplay.default': 0 if autoplay else 5,
            'media.autoplay.blocking_policy': 0,
            'full-screen-api.warning.timeout': 0,
            'full-screen-api.transition-duration.enter': '0 0',
            'full-screen-api.transition-duration.leave': '0 0',
            'browser.shell.checkDefaultBrowser': False,
            'browser.startup.homepage_override.mstone': 'ignore',
            'datareporting.policy.dataSubmissionEnabled': False,
            'toolkit.telemetry.reportingpolicy.firstRun': False,
            'app.update.disabledForTesting': True,
            'browser.aboutwelcome.enabled': False,
            'dom.disable_beforeunload': True,
            'webgl.force-enabled': True,
        }
        with open(os.path.join(profile, 'user.js'), 'w') as out:
            for name, value in prefs.items():
                out.write('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value)))
        self.log = open(os.path.join(work, 'firefox.log'), 'ab')
        self.process = subprocess.Popen(
            ['firefox-esr', '--marionette', '--no-remote', '--profile', profile, 'about:blank'],
            start_new_session=True, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.socket = socket.create_connection(('127.0.0.1', port), timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise BrowserError('Firefox opened no Marionette port')
                time.sleep(0.2)
        self.buffer = b''
        self.next_id = 0
        self.receive()   # the greeting
        self.call('WebDriver:NewSession', capabilities={'pageLoadStrategy': 'normal'})

    def receive(self):
        while b':' not in self.buffer:
            self.fill()
        length, rest = self.buffer.split(b':', 1)
        while len(rest) < int(length):
            self.fill()
            length, rest = self.buffer.split(b':', 1)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def fill(self):
        chunk = self.socket.recv(1 << 16)
        if not chunk:
            raise BrowserError('Firefox closed Marionette')
        self.buffer += chunk

    def call(self, command, **params):
        self.next_id += 1
        raw = json.dumps([0, self.next_id, command, params]).encode()
        self.socket.sendall(b'%d:%s' % (len(raw), raw))
        while True:
            reply = self.receive()
            if reply[0] == 1 and reply[1] == self.next_id:
                if reply[2]:
                    raise BrowserError('%s: %s' % (command, reply[2].get('message', reply[2])))
                return reply[3]

    def open(self, url):
        self.call('WebDriver:Navigate', url=url)

    def evaluate(self, expression):
        value = self.call('WebDriver:ExecuteScript', script='return JSON.stringify(%s);' % expression,
                          args=[])['value']
        return None if value is None else json.loads(value)

    def click(self, selector):
        element = self.call('WebDriver:FindElement', using='css selector', value=selector)['value']
        self.call('WebDriver:ElementClick', id=element[ELEMENT_KEY])

    def close(self):
        try:
            self.socket.close()
        except (AttributeError, OSError):
            pass
        end_group(self.process)
        self.log.close()


class WebKit:
    def __init__(self, work, autoplay):
        port = free_port()
        self.base = 'http://127.0.0.1:%d' % port
        self.log = open(os.path.join(work, 'webkit.log'), 'ab')
        self.process = subprocess.Popen(['WebKitWebDriver', '--port=%d' % port],
                                        start_new_session=True, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.request('GET', '/status')
                break
            except (OSError, BrowserError):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise BrowserError('WebKitWebDriver did not answer')
                time.sleep(0.2)
        # MiniBrowser never lets a page sound without a gesture.
        capabilities = {'alwaysMatch': {'webkitgtk:browserOptions': {
            'binary': MINIBROWSER, 'args': ['--automation']}}}
        self.session = self.request('POST', '/session', {'capabilities': capabilities})['sessionId']

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=60) as reply:
                return json.loads(reply.read())['value']
        except urllib.error.HTTPError as error:
            raise BrowserError('%s %s: %s' % (method, path, error.read()[:300]))

    def open(self, url):
        self.request('POST', '/session/%s/url' % self.session, {'url': url})

    def evaluate(self, expression):
        value = self.request('POST', '/session/%s/execute/sync' % self.session,
                             {'script': 'return JSON.stringify(%s);' % expression, 'args': []})
        return None if value is None else json.loads(value)

    def click(self, selector):
        element = self.request('POST', '/session/%s/element' % self.session,
                               {'using': 'css selector', 'value': selector})
        self.request('POST', '/session/%s/element/%s/click' % (self.session, element[ELEMENT_KEY]), {})

    def close(self):
        try:
            if getattr(self, 'session', None):
                self.request('DELETE', '/session/' + self.session)
        except (OSError, BrowserError):
            pass
        end_group(self.process)
        self.log.close()


ENGINES = {'chromium': Chromium, 'firefox': Firefox, 'webkit': WebKit}


def start(engine, work, autoplay=False):
    return ENGINES[engine](work, autoplay)
