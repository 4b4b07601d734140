// The page's audio output: copies the frames the game's render thread left in the ring (shared memory,
// src/web/PageAudioOutput.cpp) to the speakers, one quantum at a time. Nothing is allocated and nothing
// waits here: the render thread keeps the ring ahead, and a quantum it has not written yet plays as
// silence (counted as an underrun).
// The ring's header, in 32-bit words: frames written, frames taken, stale frames end, underruns,
// ring size in frames, frames kept ahead, the stream frame the game was at when it took the last touch.
const WRITTEN = 0, READ = 1, FLUSH_TO = 2, UNDERRUNS = 3;

class KeyfallRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.header = new Int32Array(o.memory, o.ring, 8);
    this.samples = new Float32Array(o.memory, o.samples, o.frames * 2);
    this.mask = o.frames - 1;
    this.capture = null;
    // Chromium gives a worklet no performance clock: the wall clock, to the millisecond, then.
    this.now = typeof performance !== 'undefined' ? () => performance.timeOrigin + performance.now() : Date.now;
    // For measurements (web/keyfall-audio.js): a copy of what is played, and each sound's onset.
    this.port.onmessage = (e) => {
      const c = e.data.capture;
      this.capture = { words: new Int32Array(c, 0, 4), time: new Float64Array(c, 16, 1),
                       samples: new Float32Array(c, 32), silent: 0 };
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out.length > 1 ? out[1] : out[0];
    const n = left.length;
    const h = this.header;
    let read = Atomics.load(h, READ);
    const flushTo = Atomics.load(h, FLUSH_TO);
    if (((flushTo - read) | 0) > 0) read = flushTo;  // frames nobody heard in time: their moment is gone
    const available = (Atomics.load(h, WRITTEN) - read) | 0;
    const take = Math.min(n, Math.max(available, 0));
    for (let i = 0; i < take; i++) {
      const at = ((read + i) & this.mask) * 2;
      left[i] = this.samples[at];
      right[i] = this.samples[at + 1];
    }
    for (let i = take; i < n; i++) {
      left[i] = 0;
      right[i] = 0;
    }
    if (take < n) Atomics.add(h, UNDERRUNS, 1);
    if (this.capture) this.record(left, right, n, read);
    Atomics.store(h, READ, read + take);
    Atomics.notify(h, READ);
    return true;
  }

  // Appends the quantum to the capture while it has room, and notes an onset: the first sample above
  // -80 dBFS after a tenth of a second below it (its stream frame and when it left here).
  record(left, right, n, read) {
    const c = this.capture;
    const count = c.words[0];
    for (let i = 0; i < n; i++) {
      const loud = Math.abs(left[i]) > 1e-4 || Math.abs(right[i]) > 1e-4;
      if (loud && c.silent >= 4800) {
        c.words[2] = read + i;
        c.time[0] = this.now();
        Atomics.add(c.words, 1, 1);
      }
      c.silent = loud ? 0 : c.silent + 1;
    }
    if ((count + n) * 2 > c.samples.length) return;
    for (let i = 0; i < n; i++) {
      c.samples[(count + i) * 2] = left[i];
      c.samples[(count + i) * 2 + 1] = right[i];
    }
    if (count === 0) c.words[3] = read;
    Atomics.store(c.words, 0, count + n);
  }
}

registerProcessor('keyfall-ring', KeyfallRing);
