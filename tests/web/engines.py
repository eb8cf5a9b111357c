#!/usr/bin/env python3
"""The page in each browser engine, as a user meets it, against the native
tools' output (tests/web/stage.sh makes those and serves the page).

usage: engines.py BASE_URL OUTDIR REFDIR WORKDIR ENGINE...

BASE_URL is where the server serves build-web/ (tests/web/server.py); what
the page posts back lands in OUTDIR. FH_FROZEN_PAGE is the test page's URL
(fernhollow-test.html: the same page, with frames that can be frozen), on
which the frozen checks run; everything else runs on the page that ships.
Pages are opened with ?test, for which the server adds the tests' script
(tests/web/hooks.js: the reports, and the parameters that take WebGL or
the AudioWorklet away). REFDIR holds song.wav (xmrender's render) and
showframe-T.png for each frozen time, plus showframe-wire.png.
ENGINE: chromium, firefox or webkit (tests/web/browsers.py).

In every engine:
  play     the start screen waits for a click; the click enters fullscreen,
           starts the sound (the context runs, its clock moves, through the
           AudioWorklet) and removes the start screen from what is shown; the
           sound handed to the device is xmrender's for 10 s; Escape ends the
           show and closes the context;
  frozen   on the test page, frames with the clock frozen at 3.2, 8, 21 and
           30 s against showframe's; then leaving fullscreen ends the show,
           the page says so, and the context is closed;
  leave    leaving the page while it plays ends the show and closes the
           context;
  nowebgl  without WebGL the start-up's reason (failureReason()) shows
           inside the stage, on top, and the context is closed;
  file     the page opened from the disk (FH_PAGE_FILE, a copy of the page
           with the tests' script in it) plays, through the
           worklet (in WebKit through the ScriptProcessor: see main()).
With FH_GAPS_SINK set (a PulseAudio sink of the server in PULSE_SERVER), the
sound of the play check is recorded from that sink's monitor and its silent
gaps measured (tests/web/gaps.py); more than FH_GAPS_MAX seconds (default
5) of them fail. The bound is generous: on a loaded machine the browser's
own audio thread falls behind the sound server while the worklet is never
short of sound (checks.py's live check holds that to 0.1 s).
FH_SCENARIOS=listen instead only plays the page as a user opens it (no test
hooks) for FH_LISTEN_SECONDS (default 12) and measures the gaps, for
bench/web-gaps.sh.
In Chromium, started where sound needs no gesture, also:
  script   without AudioWorklet the ScriptProcessor plays the same sound;
  wire     the wireframe flicker is drawn as lines.
Exits 1 with a line on stderr for each check that fails.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browsers  # noqa: E402
import checks    # noqa: E402
import gaps      # noqa: E402

FROZEN_TIMES = ['3.2', '8', '21', '30']

# What the page says once the show has ended.
ENDED = 'The end. Reload the page to see the show again.'

# What is shown, not what an attribute says: the start screen counts as gone
# when its computed style hides it and the stage's centre is the canvas.
SHOWN = """(() => {
  const start = document.getElementById('start');
  const stage = document.getElementById('stage').getBoundingClientRect();
  const centre = document.elementFromPoint(stage.x + stage.width / 2, stage.y + stage.height / 2);
  const context = Module.fhAudioContext;
  return {
    start: getComputedStyle(start).display != 'none' ? start.textContent : '',
    // The page has said it waits for the click (its listener is in place).
    waiting: !start.hidden,
    centre: centre ? centre.id || centre.tagName : '',
    fullscreen: document.fullscreenElement ? document.fullscreenElement.id : '',
    audio: context ? context.state : 'none',
    audioTime: context ? context.currentTime : 0,
    audioKind: Module.fhAudio ? Module.fhAudio.kind : '',
  };
})()"""

MESSAGE = """(() => {
  const message = document.getElementById('message');
  if (!message || getComputedStyle(message).display == 'none' || !message.textContent) return null;
  const box = message.getBoundingClientRect();
  const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
  const fullscreen = document.fullscreenElement;
  const context = (Module.fhTestPageContext && Module.fhTestPageContext()) || Module.fhAudioContext;
  return {
    text: message.textContent,
    reason: Module.fhStartFailure || '',
    onTop: !!top && (top == message || message.contains(top)),
    inStage: !fullscreen || fullscreen.contains(message),
    audio: context ? context.state : 'none',
    start: getComputedStyle(document.getElementById('start')).display != 'none',
  };
})()"""


def fail(message):
    checks.fail(message)


def wait_for(browser, expression, seconds, done=bool):
    deadline = time.monotonic() + seconds
    value = None
    while time.monotonic() < deadline:
        try:
            value = browser.evaluate(expression)
        except browsers.BrowserError:
            # A page still loading may not have what the expression reads.
            value = None
        if done(value):
            return value
        time.sleep(0.2)
    return value


def wait_file(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    return os.path.exists(path)


class Run:
    def __init__(self, engine, base, outdir, refdir):
        self.engine, self.base, self.outdir, self.refdir = engine, base, outdir, refdir
        self.frozen_page = os.environ.get('FH_FROZEN_PAGE', '')

    def out(self, name):
        return os.path.join(self.outdir, name)

    def clear(self, *names):
        for name in os.listdir(self.outdir):
            if any(name.startswith(prefix) for prefix in names):
                os.remove(self.out(name))

    def say(self, text):
        print('%s: %s' % (self.engine, text), flush=True)

    def click_if_waiting(self, browser):
        shown = wait_for(browser, SHOWN, 30, lambda v: v and (v['waiting'] or v['audio'] == 'running'))
        if shown and shown['waiting']:
            browser.click('#start')

    def record(self):
        """Starts recording the sink's monitor, when there is one to record."""
        sink = os.environ.get('FH_GAPS_SINK')
        if not sink:
            return None
        path = self.out('recording-' + self.engine)
        with open(path, 'wb') as out:
            recorder = subprocess.Popen(['parec', '-d', sink + '.monitor', '--raw', '--format=s16le',
                                         '--rate=44100', '--channels=2', '--latency-msec=20'], stdout=out)
        # The monitor hands over silence from the moment the recording runs:
        # only then may the sound start, or its first second can be missed
        # while parec is still connecting (and its start then matches none).
        deadline = time.monotonic() + 10
        while os.path.getsize(path) == 0 and recorder.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if os.path.getsize(path) == 0:
            fail('%s: the recording of the sound server did not start' % self.engine)
        return recorder

    def measure_gaps(self, recorder, bound):
        if not recorder:
            return
        recorder.terminate()
        recorder.wait()
        rec = gaps.frames_of(open(self.out('recording-' + self.engine), 'rb').read())
        result = gaps.measure(rec, gaps.read_render(os.path.join(self.refdir, 'song.wav')))
        if result is None:
            fail('%s: nothing of the song reached the sound server' % self.engine)
            return
        self.say('what reached the sound server: ' + gaps.describe(result))
        if result['played'] < 8:
            fail('%s: only %.2f s of the song reached the sound server' % (self.engine, result['played']))
        if bound is not None and result['gaps'] > bound:
            fail('%s: %.3f s of silent gaps reached the sound server (at most %g s)'
                 % (self.engine, result['gaps'], bound))

    def listen(self, browser, seconds):
        browser.open(self.base + os.environ.get('FH_LISTEN_QUERY', ''))
        wait_for(browser, SHOWN, 30, lambda v: v and v['waiting'])
        recorder = self.record()
        browser.click('#start')
        time.sleep(seconds)
        self.say('after %g s: %s' % (seconds, json.dumps(wait_for(browser, SHOWN, 1))))
        browser.open('about:blank')
        self.measure_gaps(recorder, None)

    def play(self, browser):
        self.clear('pcm', 'live', 'ended')
        browser.open(self.base + '?test=1&capture=11')
        before = wait_for(browser, SHOWN, 30, lambda v: v and v['waiting'])
        self.say('before the click: %s' % json.dumps(before))
        if not before or before['start'] != 'click to start':
            fail('%s: no start screen' % self.engine)
            return
        recorder = self.record()
        browser.click('#start')
        after = wait_for(browser, SHOWN, 20, lambda v: v and v['audio'] == 'running' and v['audioTime'] > 1
                         and v.get('audioKind') in ('worklet', 'script'))
        self.say('after the click: %s' % json.dumps(after))
        if not after or after['audio'] != 'running' or after['audioTime'] <= 1:
            fail('%s: the click did not start the sound (context %s)'
                 % (self.engine, after and '%s at %.2f s' % (after['audio'], after['audioTime'])))
        if after:
            if after['fullscreen'] != 'stage':
                fail('%s: the click did not take the stage fullscreen' % self.engine)
            if after['start'] or after['centre'] != 'canvas':
                fail('%s: the start screen is still shown (%r at the centre)' % (self.engine, after['centre']))
            if after.get('audioKind') != 'worklet':
                fail('%s: the sound plays through %r, not the AudioWorklet' % (self.engine, after.get('audioKind')))
        ended = wait_file(self.out('ended'), 40)
        self.measure_gaps(recorder, float(os.environ.get('FH_GAPS_MAX', '5')))
        if not ended:
            fail('%s: the page posted no end of its 11 s of sound' % self.engine)
            return
        checks.check_live(self.out('live'), 'worklet')
        checks.check_pcm(self.out('pcm'), os.path.join(self.refdir, 'song.wav'), 10)
        checks.check_ended(self.out('ended'))

    def frozen(self, browser, query, names, leave=False):
        self.clear('frame-', 'frozen-done')
        if not self.frozen_page:
            fail('%s: no test page to freeze frames on (FH_FROZEN_PAGE)' % self.engine)
            return
        browser.open(self.frozen_page + '?test=1&' + query)
        self.click_if_waiting(browser)
        if not wait_file(self.out('frozen-done'), 60):
            fail('%s: the page posted no frozen frames (%s)' % (self.engine, query))
            return
        checks.check_errors(self.out('frozen-done'))
        for time_given, reference in names:
            frames = [n for n in os.listdir(self.outdir) if n.startswith('frame-%s-' % time_given)]
            checks.check_frame(self.out(frames[0]), os.path.join(self.refdir, reference), float(time_given),
                               self.engine)
        names = os.listdir(self.outdir)
        if leave:
            # Leaving fullscreen (where the browser keeps Escape) ends the show.
            browser.evaluate('document.exitFullscreen() && null')
            ended = wait_for(browser, MESSAGE, 15, lambda v: v and v['text'] == ENDED and v['audio'] == 'closed')
            self.say('after leaving fullscreen: %s' % json.dumps(ended))
            if not ended or ended['text'] != ENDED or ended['audio'] != 'closed':
                fail('%s: leaving fullscreen did not end the show and close its sound' % self.engine)
        return names

    def leave(self, browser):
        """Leaving the page while the show plays ends it and closes its sound."""
        self.clear('left')
        browser.open(self.base + '?test=1')
        self.click_if_waiting(browser)
        playing = wait_for(browser, SHOWN, 20, lambda v: v and v['audio'] == 'running'
                           and v.get('audioKind') in ('worklet', 'script'))
        # As a link would leave it (a navigation the driver starts from outside
        # runs no unload handlers in headless Chromium).
        browser.evaluate("(setTimeout(() => { location.href = 'about:blank'; }, 0), null)")
        if not playing or not wait_file(self.out('left'), 10):
            fail('%s: leaving the page did not end the show (playing: %s)' % (self.engine, json.dumps(playing)))
            return
        report = json.load(open(self.out('left')))
        self.say('after leaving the page: %s' % json.dumps(report))
        if not report['audioClosed']:
            fail('%s: leaving the page left the sound open' % self.engine)

    def nowebgl(self, browser):
        browser.open(self.base + '?test=1&nowebgl=1')
        self.click_if_waiting(browser)
        shown = wait_for(browser, MESSAGE, 15, lambda v: v and v['audio'] == 'closed')
        self.say('without WebGL: %s' % json.dumps(shown))
        if not shown:
            fail('%s: without WebGL no reason is shown' % self.engine)
            return
        if not shown['reason'] or shown['text'] != shown['reason']:
            fail('%s: without WebGL the page shows %r, not the start-up\'s reason %r'
                 % (self.engine, shown['text'], shown['reason']))
        if not shown['onTop'] or not shown['inStage'] or shown['start']:
            fail('%s: without WebGL the reason is not what is shown' % self.engine)
        if shown['audio'] != 'closed':
            fail('%s: without WebGL the audio context is left %s' % (self.engine, shown['audio']))

    def from_disk(self, browser, file_url, audio_kind):
        self.clear('live', 'ended')
        browser.open(file_url + '?test=1&capture=3&report=' + self.base.rsplit('/', 1)[0])
        self.click_if_waiting(browser)
        if wait_file(self.out('ended'), 40):
            checks.check_live(self.out('live'), audio_kind)
        else:
            fail('%s: the page opened from the disk posted no end of its sound' % self.engine)

    def chromium_extras(self, browser, file_url):
        # Where sound needs no gesture the show starts at once, in the page.
        self.clear('pcm', 'live', 'ended')
        browser.open(self.base + '?test=1&capture=5&noworklet=1')
        if wait_file(self.out('ended'), 40):
            checks.check_live(self.out('live'), 'script')
            checks.check_pcm(self.out('pcm'), os.path.join(self.refdir, 'song.wav'), 4)
            checks.check_ended(self.out('ended'))
        else:
            fail('chromium: without AudioWorklet the page posted no end of its sound')
        self.from_disk(browser, file_url, 'worklet')
        # Random state 1 draws two values that are 2 mod 3 first: at 30 s both
        # the mesh and its mirror image flicker to wireframe.
        names = self.frozen(browser, 'freeze=30&random=1', [('30', 'showframe-wire.png')]) or []
        frame = [n for n in names if n.startswith('frame-30-')]
        self.say('wireframe frame: %s' % frame)
        if frame != ['frame-30-lines2-fills0']:
            fail('chromium: the flickering meshes were not drawn as lines alone')


def main():
    base, outdir, refdir, work = sys.argv[1:5]
    engines = sys.argv[5:]
    file_url = os.environ.get('FH_PAGE_FILE')
    for engine in engines:
        started = time.monotonic()
        run = Run(engine, base, outdir, refdir)
        browser = None
        try:
            browser = browsers.start(engine, work)
            if os.environ.get('FH_SCENARIOS') == 'listen':
                run.listen(browser, float(os.environ.get('FH_LISTEN_SECONDS', '12')))
                continue
            run.play(browser)
            run.frozen(browser, 'freeze=' + ','.join(FROZEN_TIMES),
                       [(t, 'showframe-%s.png' % t) for t in FROZEN_TIMES], leave=True)
            run.nowebgl(browser)
            run.leave(browser)
            # WebKit loads no worklet module into a page from the disk, whose
            # origin is opaque ("Cross-origin script load denied"), neither
            # from a Blob nor from a data URL: there the page plays through
            # the ScriptProcessor.
            if engine != 'chromium' and file_url:
                run.from_disk(browser, file_url, 'script' if engine == 'webkit' else 'worklet')
            if engine == 'chromium' and file_url:
                browser.close()
                browser = browsers.start(engine, work, autoplay=True)
                run.chromium_extras(browser, file_url)
        except (browsers.BrowserError, OSError) as error:
            # An engine that cannot be started or driven fails; it is never skipped.
            fail('%s: %s' % (engine, error))
        finally:
            if browser:
                browser.close()
        run.say('done in %.1f s' % (time.monotonic() - started))
    sys.exit(1 if checks.failures else 0)


if __name__ == '__main__':
    main()
