// The tests' eyes in the page: tests/web/server.py puts this script into a
// page it serves with ?test in the URL, and tests/web/stage.sh into the copy
// it opens from the disk, right after the page's own script (so Module and
// the page's handlers exist) and before the program's. The page that ships
// has none of it. It reports sound, timings and errors to the server the page
// came from, and takes away what the URL names, as a browser without it would
// lack it; the program then finds it missing by its own checks.
//
//   nowebgl      no WebGL context on any canvas
//   noworklet    no AudioWorklet (neither AudioWorkletNode nor the context's audioWorklet)
//   capture=S    post the first S seconds of the sound handed to the device ("pcm"),
//                then the page's figures ("live"), then press Escape
//   report=URL   the server to post to (a page opened from a file has none of its own)
//
// The end of the show posts "ended" (or, when the page is being left, the
// beacon "left"). Module.fhTestPost and Module.fhTestErrors are for the test
// page's frozen frames (tests/web/frozenframes.cpp).
(() => {
  'use strict';
  const params = new URLSearchParams(location.search);
  const errors = [];

  if (params.has('nowebgl')) {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
    };
  }
  if (params.has('noworklet')) {
    delete window.AudioWorkletNode;
    for (const scope of [window.BaseAudioContext, window.AudioContext]) {
      if (scope && 'audioWorklet' in scope.prototype)
        Object.defineProperty(scope.prototype, 'audioWorklet', {get: () => undefined, configurable: true});
    }
  }

  // The context the page makes when the program is ready, kept to see it
  // closed: every context made is seen as it is made.
  let pageContext = null;
  let pageMaking = false;
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const made = window[name];
    if (!made) continue;
    window[name] = new Proxy(made, {
      construct(target, args) {
        const context = new target(...args);
        if (pageMaking && !pageContext) pageContext = context;
        return context;
      },
    });
  }
  const pageReady = Module.onRuntimeInitialized;
  Module.onRuntimeInitialized = () => {
    pageMaking = true;
    try {
      pageReady();
    } finally {
      pageMaking = false;
    }
  };
  Module.fhTestPageContext = () => pageContext;

  // To the page's own server, or to the one named (a page opened from a file).
  const server = params.get('report') || '';
  const post = (name, body) => fetch(server + '/result/' + name, {method: 'POST', body: body, mode: 'no-cors'});
  window.addEventListener('error', (event) => errors.push('error: ' + event.message));
  window.addEventListener('unhandledrejection', (event) => errors.push('rejection: ' + event.reason));
  const consoleError = console.error.bind(console);
  console.error = (...args) => { errors.push(args.join(' ')); consoleError(...args); };
  Module.fhTestPost = post;
  Module.fhTestErrors = errors;

  const captureFrames = Number(params.get('capture') || 0) * 44100;
  const pcm = new Int16Array(captureFrames * 2);
  let captured = 0;
  const drawTimes = [];
  const frameStamps = [];
  const pictures = [];
  let lastPicture = -1000;
  Module.fhOnFrameDrawn = (milliseconds) => {
    const now = performance.now();
    drawTimes.push(milliseconds);
    frameStamps.push(now);
    if (now - lastPicture > 1000 && pictures.length < 12) {
      lastPicture = now;
      const url = Module.canvas.toDataURL();
      let hash = 0;
      for (let i = 0; i < url.length; ++i) hash = (hash * 31 + url.charCodeAt(i)) >>> 0;
      pictures.push(hash);
    }
  };

  // The context the show played through, kept to see it closed at the end.
  let playedThrough = null;
  let audioKind = '';
  let starved = 0;
  // Registered before the program's own listener, so set when the show ends
  // for leaving the page: the report then goes at once, as a beacon.
  // (Chromium leaves fullscreen, which ends the show, before pagehide.)
  let leaving = false;
  window.addEventListener('beforeunload', () => { leaving = true; });
  window.addEventListener('pagehide', () => { leaving = true; });
  const pageEnded = Module.fhShowEnded;
  Module.fhShowEnded = () => {
    if (pageEnded) pageEnded();
    if (leaving) {
      navigator.sendBeacon(server + '/result/left', JSON.stringify({
        audioClosed: !Module.fhAudio && !Module.fhAudioContext,
        contextState: pageContext ? pageContext.state : 'none', errors}));
      return;
    }
    const context = playedThrough;
    const waitClosed = (tries) => {
      if (context && context.state != 'closed' && tries > 0) { setTimeout(() => waitClosed(tries - 1), 100); return; }
      post('ended', JSON.stringify({audioClosed: !Module.fhAudio && (!context || context.state == 'closed'),
                                    contextState: context ? context.state : 'none', errors}));
    };
    waitClosed(30);
  };

  // Without a capture the sound is left alone, as the page plays it for a user.
  if (captureFrames > 0) Module.fhOnAudio = (left, right) => {
    if (Module.fhAudio) {
      playedThrough = Module.fhAudio.context;
      audioKind = Module.fhAudio.kind;
      starved = Module.fhAudio.starved;
    }
    if (captured >= captureFrames) return;
    for (let i = 0; i < left.length && captured < captureFrames; ++i, ++captured) {
      pcm[2 * captured] = Math.round(left[i] * 32768);
      pcm[2 * captured + 1] = Math.round(right[i] * 32768);
    }
    if (captured < captureFrames) return;
    const intervals = frameStamps.slice(1).map((t, i) => t - frameStamps[i]);
    post('pcm', pcm.buffer).then(() => post('live', JSON.stringify({
      frames: drawTimes.length, drawTimes, intervals, pictures, errors,
      sampleRate: Module.fhAudioContext ? Module.fhAudioContext.sampleRate : 0, audioKind, starved,
    }))).then(() => {
      // Then Escape, as a user would press it.
      window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', keyCode: 27, which: 27}));
    });
  };
})();
