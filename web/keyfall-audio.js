// The page's side of the game's sound (included in the program's JS with emcc --pre-js): an AudioContext
// at 48 kHz whose AudioWorklet (keyfall-worklet.js) plays the ring the game's render thread fills in
// shared memory (src/web/PageAudioOutput.cpp). Browsers let sound start only from the player's touch,
// click or key, and may suspend it while the page is hidden: the context is made at the first of them,
// and resumed at any later one (and when the page shows again, where the browser allows it). Until then
// the game plays on, silently. Everything here runs on the page's thread.
Module.keyfallAudio = (function () {
  'use strict';
  const audio = {};
  let context = null;
  let node = null;
  let ring = 0;  // the ring's header, as an index of 32-bit words

  audio.available = function () {
    return typeof AudioContext !== 'undefined' && typeof AudioWorkletNode !== 'undefined';
  };

  // The game's device is open; the context waits for the first touch (a context made earlier starts
  // suspended, and some browsers keep it so even after one).
  let ringPointer = 0, samplesPointer = 0, ringFrames = 0;
  audio.open = function (ringAt, samplesAt, frames) {
    ring = ringAt >> 2;
    ringPointer = ringAt;
    samplesPointer = samplesAt;
    ringFrames = frames;
  };

  function start() {
    context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    const made = context;
    made.audioWorklet.addModule('keyfall-worklet.js').then(function () {
      if (context !== made) return;
      node = new AudioWorkletNode(made, 'keyfall-ring', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
        processorOptions: { memory: HEAP32.buffer, ring: ringPointer, samples: samplesPointer, frames: ringFrames },
      });
      if (window.keyfall.audio.captured) node.port.postMessage({ capture: window.keyfall.audio.captured });
      node.connect(made.destination);
    }).catch(function (e) {
      console.warn('keyfall: audio: the page cannot play sound (' + e + '); the game runs silent');
    });
  }

  // Every touch, click or key: the first makes the context, later ones resume it if the browser
  // suspended it (a page hidden, a call on the phone).
  function touched() {
    if (!ring) return;
    if (!context) start();
    else if (context.state !== 'running' && context.state !== 'closed') context.resume().catch(function () {});
  }

  audio.close = function () {
    if (context) context.close().catch(function () {});
    context = null;
    node = null;
    ring = 0;
  };

  // The program's JS runs in its workers too: only the page listens and plays.
  if (typeof window === 'undefined') return audio;
  ['pointerdown', 'pointerup', 'touchend', 'click', 'keydown'].forEach(function (type) {
    window.addEventListener(type, touched, { capture: true, passive: true });
  });
  document.addEventListener('visibilitychange', function () {
    if (!document.hidden && context && context.state !== 'running' && context.state !== 'closed')
      context.resume().catch(function () {});
  });
  // Where the stream stood at the latest touch: when it happened and the worklet's place then.
  window.addEventListener('pointerdown', function (e) {
    window.keyfall.audio.touch = { time: performance.timeOrigin + e.timeStamp, read: ring ? Atomics.load(HEAP32, ring + 1) >>> 0 : 0 };
  }, { capture: true, passive: true });

  // For the browser tests and measurements: the context's state, the ring's counters, and a copy of what
  // the worklet plays from the moment it is asked, with each sound's onset (its stream frame and time).
  window.keyfall = window.keyfall || {};
  window.keyfall.audio = {
    state: function () { return context ? context.state : 'none'; },
    // What the browser adds after the worklet (ms): its processing and its output device's.
    latencies: function () {
      return context ? { base: context.baseLatency * 1000, output: (context.outputLatency || 0) * 1000 } : null;
    },
    // What a browser does to a hidden page's sound, for the tests.
    suspend: function () { return context ? context.suspend() : Promise.resolve(); },
    ring: function () {
      if (!ring) return null;
      const h = HEAP32;
      return { written: Atomics.load(h, ring) >>> 0, read: Atomics.load(h, ring + 1) >>> 0,
               underruns: Atomics.load(h, ring + 3), frames: h[ring + 4], ahead: h[ring + 5],
               touchFrame: Atomics.load(h, ring + 6) >>> 0 };
    },
    capture: function (seconds) {
      const buffer = new SharedArrayBuffer(32 + Math.ceil(seconds * 48000) * 8);
      window.keyfall.audio.captured = buffer;
      if (node) node.port.postMessage({ capture: buffer });
    },
    // What was captured: the frames (left, right interleaved), the stream frame of the first, the
    // onsets heard and the latest one's stream frame and time (performance.timeOrigin-based ms).
    recording: function () {
      const buffer = window.keyfall.audio.captured;
      if (!buffer) return null;
      const words = new Int32Array(buffer, 0, 4);
      const count = Atomics.load(words, 0);
      return { frames: count, firstFrame: words[3] >>> 0, onsets: Atomics.load(words, 1), onsetFrame: words[2] >>> 0,
               onsetTime: new Float64Array(buffer, 16, 1)[0],
               samples: Array.from(new Float32Array(buffer, 32, count * 2)) };
    },
  };
  return audio;
})();
