// The page's side of the web build, included in the program's JS (emcc --pre-js): what the game's thread
// asks of the browser (SVG, text, presenting a frame, the device), and the page's input and runner
// commands handed to the game through shared memory. Everything here runs on the page's thread.
// The artwork is packed into the program's file system at /assets (emcc --preload-file).
// With "log" in the page's address the game's log lines go to the console (the desktop's --log).
Module.preRun = (Module.preRun || []).concat([function () {
  ENV.KEYFALL_ASSETS = '/assets';
  if (new URLSearchParams(location.search).has('log')) ENV.KEYFALL_LOG = '1';
}]);
Module.keyfallBrowser = (function () {
  'use strict';
  const page = {};
  let canvas = null;
  let context = null;
  let frameImage = null;
  let scratch = null;
  let scratchContext = null;
  let inputBase = 0;
  let inputCapacity = 0;
  let commandBase = 0;
  let commandCapacity = 0;
  const pendingCommands = [];
  let commandInFlight = null;
  const texts = new Map();
  let nextText = 1;
  const fingerIds = new Map();

  function heap32() { return HEAP32; }
  function heapU8() { return HEAPU8; }

  // A canvas for drawing off screen, reused and grown as asked.
  function scratchCanvas(width, height) {
    if (!scratch) {
      scratch = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height)
                                                       : document.createElement('canvas');
      scratchContext = scratch.getContext('2d', { willReadFrequently: true });
    }
    if (scratch.width < width) scratch.width = width;
    if (scratch.height < height) scratch.height = height;
    scratchContext.setTransform(1, 0, 0, 1, 0, 0);
    scratchContext.clearRect(0, 0, width, height);
    return scratchContext;
  }

  // The canvas's straight-alpha RGBA pixels into a Cairo ARGB32 raster (premultiplied, little-endian
  // B, G, R, A bytes), row by row at the raster's stride.
  function readBack(ctx, pixels, width, height, stridePixels) {
    const rgba = ctx.getImageData(0, 0, width, height).data;
    const out = heapU8();
    for (let y = 0; y < height; y++) {
      let o = pixels + y * stridePixels * 4;
      let i = y * width * 4;
      for (let x = 0; x < width; x++, i += 4, o += 4) {
        const a = rgba[i + 3];
        out[o] = (rgba[i + 2] * a + 127) / 255;
        out[o + 1] = (rgba[i + 1] * a + 127) / 255;
        out[o + 2] = (rgba[i] * a + 127) / 255;
        out[o + 3] = a;
      }
    }
  }

  function text(pointer, length) {
    // The heap is shared memory, which TextDecoder does not read: copy the bytes out first.
    return new TextDecoder().decode(heapU8().slice(pointer, pointer + length));
  }

  function finish(statePointer, value) {
    Atomics.store(heap32(), statePointer >> 2, value);
    Atomics.notify(heap32(), statePointer >> 2);
  }

  // The document's user space: its viewBox, else its width and height.
  function userBox(svg) {
    const box = svg.viewBox && svg.viewBox.baseVal;
    if (box && box.width > 0 && box.height > 0) return [box.x, box.y, box.width, box.height];
    return [0, 0, svg.width.baseVal.value || 0, svg.height.baseVal.value || 0];
  }

  function parseSvg(source) {
    const parsed = new DOMParser().parseFromString(source, 'image/svg+xml');
    const root = parsed.documentElement;
    if (!root || root.nodeName !== 'svg' || parsed.getElementsByTagName('parsererror').length) return null;
    return root;
  }

  page.drawSvg = function (docPointer, docLength, pixels, width, height, stridePixels, scaleX, scaleY,
                           originX, originY, statePointer) {
    const source = text(docPointer, docLength);
    const root = parseSvg(source);
    if (!root) return finish(statePointer, 2);
    const box = userBox(document.importNode(root, true));
    const image = new Image();
    const url = URL.createObjectURL(new Blob([source], { type: 'image/svg+xml' }));
    image.onload = function () {
      URL.revokeObjectURL(url);
      const ctx = scratchCanvas(width, height);
      ctx.setTransform(scaleX, 0, 0, scaleY, -originX * scaleX, -originY * scaleY);
      ctx.drawImage(image, box[0], box[1], box[2], box[3]);
      readBack(ctx, pixels, width, height, stridePixels);
      finish(statePointer, 1);
    };
    image.onerror = function () {
      URL.revokeObjectURL(url);
      finish(statePointer, 2);
    };
    image.src = url;
  };

  // The extent of what the document draws, in its user space, invisible shapes included.
  page.measureSvg = function (docPointer, docLength, outPointer) {
    const root = parseSvg(text(docPointer, docLength));
    if (!root) return 0;
    const holder = document.createElement('div');
    holder.style.cssText = 'position:absolute;left:-100000px;top:0;visibility:hidden';
    const svg = document.importNode(root, true);
    holder.appendChild(svg);
    document.body.appendChild(holder);
    let bounds = null;
    try {
      bounds = svg.getBBox();
    } catch (e) {
      bounds = null;
    }
    holder.remove();
    if (!bounds) return 0;
    const out = outPointer >> 2;
    HEAPF32[out] = bounds.x;
    HEAPF32[out + 1] = bounds.y;
    HEAPF32[out + 2] = bounds.width;
    HEAPF32[out + 3] = bounds.height;
    return 1;
  };

  // The runs of the markup RichText makes: <span foreground="#RRGGBB"> spans and the five entities.
  function runsOf(markup) {
    const runs = [];
    const colours = [];
    const entity = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
    const pattern = /<span(?: foreground="(#[0-9A-Fa-f]{6})")?>|<\/span>|&(lt|gt|amp|quot|apos);|[^<&]+|[<&]/g;
    let match;
    while ((match = pattern.exec(markup)) !== null) {
      const token = match[0];
      if (token.startsWith('<span')) colours.push(match[1] || colours[colours.length - 1] || null);
      else if (token === '</span>') colours.pop();
      else {
        const t = match[2] ? entity[match[2]] : token;
        const colour = colours.length ? colours[colours.length - 1] : null;
        const last = runs[runs.length - 1];
        if (last && last.colour === colour) last.text += t;
        else runs.push({ text: t, colour: colour });
      }
    }
    return runs;
  }

  function fontOf(family, bold, pixels) {
    return (bold ? 'bold ' : '') + pixels + 'px "' + family + '"';
  }

  // Lines of pieces ({text, colour, x, width}), wrapped at spaces within the width and, for a word
  // longer than the width, between characters; line breaks always break.
  function wrap(ctx, runs, width) {
    const lines = [[]];
    let lineWidth = 0;
    const place = function (piece, colour) {
      const w = ctx.measureText(piece).width;
      const line = lines[lines.length - 1];
      line.push({ text: piece, colour: colour, x: lineWidth, width: w });
      lineWidth += w;
    };
    const newLine = function () {
      const line = lines[lines.length - 1];
      while (line.length && /^\s+$/.test(line[line.length - 1].text)) lineWidth -= line.pop().width;
      lines.push([]);
      lineWidth = 0;
    };
    for (const run of runs) {
      const parts = run.text.split('\n');
      parts.forEach(function (part, index) {
        if (index > 0) newLine();
        for (const word of part.split(/(\s+)/)) {
          if (!word) continue;
          const w = ctx.measureText(word).width;
          const blank = /^\s+$/.test(word);
          if (width > 0 && lineWidth > 0 && lineWidth + w > width && !blank) newLine();
          if (width > 0 && w > width && !blank) {
            for (const ch of word) {
              const cw = ctx.measureText(ch).width;
              if (lineWidth > 0 && lineWidth + cw > width) newLine();
              place(ch, run.colour);
            }
          } else if (!(blank && lineWidth === 0 && lines.length > 1)) {
            place(word, run.colour);
          }
        }
      });
    }
    return lines;
  }

  page.layOutText = function (markupPointer, familyPointer, bold, pixels, align, wrapWidth, outPointer) {
    const ctx = scratchCanvas(1, 1);
    const font = fontOf(UTF8ToString(familyPointer), bold, pixels);
    ctx.font = font;
    const lines = wrap(ctx, runsOf(UTF8ToString(markupPointer)), wrapWidth);
    const metrics = ctx.measureText('Hg');
    const ascent = metrics.fontBoundingBoxAscent;
    const lineHeight = ascent + metrics.fontBoundingBoxDescent;
    const widths = lines.map(function (l) {
      return l.length ? l[l.length - 1].x + l[l.length - 1].width : 0;
    });
    const blockWidth = wrapWidth > 0 ? wrapWidth : Math.max.apply(null, widths);
    let inkLeft = Infinity, inkTop = Infinity, inkRight = -Infinity, inkBottom = -Infinity;
    let logicalLeft = Infinity, logicalRight = -Infinity;
    lines.forEach(function (line, index) {
      const shift = align === 1 ? (blockWidth - widths[index]) / 2 : align === 2 ? blockWidth - widths[index] : 0;
      const baseline = index * lineHeight + ascent;
      logicalLeft = Math.min(logicalLeft, shift);
      logicalRight = Math.max(logicalRight, shift + widths[index]);
      for (const piece of line) {
        piece.x += shift;
        piece.baseline = baseline;
        const m = ctx.measureText(piece.text);
        if (m.actualBoundingBoxLeft + m.actualBoundingBoxRight <= 0) continue;
        inkLeft = Math.min(inkLeft, piece.x - m.actualBoundingBoxLeft);
        inkRight = Math.max(inkRight, piece.x + m.actualBoundingBoxRight);
        inkTop = Math.min(inkTop, baseline - m.actualBoundingBoxAscent);
        inkBottom = Math.max(inkBottom, baseline + m.actualBoundingBoxDescent);
      }
    });
    if (!isFinite(logicalLeft)) logicalLeft = logicalRight = 0;
    if (!isFinite(inkLeft)) inkLeft = inkRight = inkTop = inkBottom = 0;
    const out = outPointer >> 2;
    const values = [logicalLeft, 0, logicalRight - logicalLeft, lines.length * lineHeight, inkLeft, inkTop,
                    inkRight - inkLeft, inkBottom - inkTop, ascent];
    values.forEach(function (v, i) { HEAPF32[out + i] = v; });
    const id = nextText++;
    texts.set(id, { font: font, lines: lines });
    return id;
  };

  page.drawText = function (id, pixels, width, height, stridePixels, offsetX, offsetY, rgb) {
    const layout = texts.get(id);
    texts.delete(id);
    if (!layout) return;
    const ctx = scratchCanvas(width, height);
    ctx.font = layout.font;
    ctx.textBaseline = 'alphabetic';
    const base = '#' + (rgb & 0xFFFFFF).toString(16).padStart(6, '0');
    for (const line of layout.lines) {
      for (const piece of line) {
        ctx.fillStyle = piece.colour || base;
        ctx.fillText(piece.text, piece.x + offsetX, piece.baseline + offsetY);
      }
    }
    readBack(ctx, pixels, width, height, stridePixels);
  };

  page.dropText = function (id) { texts.delete(id); };

  // The operating-system text the game's platform rules read, from what the browser says of itself.
  function operatingSystem() {
    const agent = navigator.userAgent;
    let m = agent.match(/Android ([0-9.]+)/);
    if (m) return 'Android ' + m[1];
    m = agent.match(/(?:iPhone|iPad|iPod).*? OS ([0-9_]+)/);
    if (m) return 'iOS ' + m[1].replace(/_/g, '.');
    if (/Macintosh/.test(agent) && navigator.maxTouchPoints > 1) return 'iOS (iPadOS)';
    return 'Web ' + (navigator.platform || 'browser');
  }

  // The game's screen: the canvas, which the page keeps within the safe area (env(safe-area-inset-*)).
  function devicePixels() {
    const ratio = window.devicePixelRatio || 1;
    const box = document.getElementById('keyfall').getBoundingClientRect();
    return [Math.max(64, Math.round(box.width * ratio)), Math.max(64, Math.round(box.height * ratio))];
  }

  page.describeDevice = function (settingsPointer, osPointer, osCapacity) {
    const size = devicePixels();
    const s = settingsPointer >> 2;
    HEAP32[s] = size[0];
    HEAP32[s + 1] = size[1];
    HEAP32[s + 2] = new URLSearchParams(location.search).has('runner') ? 1 : 0;
    window.keyfall.os = operatingSystem();
    stringToUTF8(window.keyfall.os, osPointer, osCapacity);
  };

  function push(kind, id, x, y) {
    if (!inputBase) return;
    const h = heap32();
    const written = Atomics.load(h, inputBase);
    const read = Atomics.load(h, inputBase + 1);
    if (written - read >= inputCapacity) return;  // the game is far behind: drop rather than overwrite
    const slot = inputBase + 2 + (written % inputCapacity) * 4;
    h[slot] = kind;
    h[slot + 1] = id;
    h[slot + 2] = Math.round(x);
    h[slot + 3] = Math.round(y);
    Atomics.store(h, inputBase, written + 1);
  }

  // The mouse is touch 0, and so is the first finger down (the browser's primary touch), which presses
  // buttons as the mouse does; every further finger gets the smallest free id from 1, for as long as
  // it is down.
  function touchId(event) {
    if (fingerIds.has(event.pointerId)) return fingerIds.get(event.pointerId);
    const taken = new Set(fingerIds.values());
    let id = event.pointerType === 'mouse' || event.isPrimary ? 0 : 1;
    if (id === 0 && taken.has(0)) id = 1;
    while (taken.has(id)) id++;
    fingerIds.set(event.pointerId, id);
    return id;
  }

  // The browser's keys as SDL's key codes, which the game's key map and the settings' key names speak:
  // a character key is its character (lower case) on the player's layout, as SDL gives it; the number
  // row is its digit whatever the layout or Shift; the other keys are SDL's scancode with its flag. The
  // function keys stay the browser's (reload, full screen, its tools), as F11 and F12 are the window's.
  const SCANCODE = 1 << 30;
  const namedKeys = {
    ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, PageUp: 75, PageDown: 78, Home: 74, End: 77,
    Insert: 73, CapsLock: 57, NumpadEnter: 88, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86,
    NumpadAdd: 87, NumpadDecimal: 99, Numpad0: 98, ControlLeft: 224, ShiftLeft: 225, AltLeft: 226,
    MetaLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  };
  const characterKeys = { Enter: 13, Backspace: 8, Delete: 127 };
  const modifierKeys = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph']);
  const heldKeys = new Map();  // the keyboard's key (KeyboardEvent.code) → the SDL key code it went down as
  function sdlKeycode(e) {
    let m = /^Numpad([1-9])$/.exec(e.code);
    if (m) return SCANCODE | (88 + Number(m[1]));
    if (e.code in namedKeys) return SCANCODE | namedKeys[e.code];
    if (e.key in characterKeys) return characterKeys[e.key];
    m = /^Digit([0-9])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    const characters = Array.from(e.key || '');
    return characters.length === 1 ? characters[0].toLowerCase().codePointAt(0) : 0;
  }

  function pointerPosition(event) {
    const rect = canvas.getBoundingClientRect();
    return [(event.clientX - rect.left) * canvas.width / rect.width, (event.clientY - rect.top) * canvas.height / rect.height];
  }

  function listen() {
    const down = function (e) {
      e.preventDefault();
      canvas.setPointerCapture(e.pointerId);
      const p = pointerPosition(e);
      push(1, touchId(e), p[0], p[1]);
    };
    const move = function (e) {
      if (!fingerIds.has(e.pointerId)) {
        // The mouse at rest is where the game looks for it (what it leaves, where a wheel turns), as
        // on the desktop: touch 0, unless a finger holds that id.
        if (e.pointerType !== 'mouse' || new Set(fingerIds.values()).has(0)) return;
        const p = pointerPosition(e);
        push(2, 0, p[0], p[1]);
        return;
      }
      e.preventDefault();
      const p = pointerPosition(e);
      push(2, touchId(e), p[0], p[1]);
    };
    const up = function (e) {
      if (!fingerIds.has(e.pointerId)) return;
      e.preventDefault();
      const p = pointerPosition(e);
      push(3, touchId(e), p[0], p[1]);
      fingerIds.delete(e.pointerId);
    };
    canvas.addEventListener('pointerdown', down);
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', up);
    canvas.addEventListener('pointercancel', up);
    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    // The mouse wheel in notches, as SDL counts them (away from the player is up): a notch is 100
    // pixels in Chromium and 3 lines in Firefox, a touchpad's travel a share of one.
    canvas.addEventListener('wheel', function (e) {
      e.preventDefault();
      const perNotch = e.deltaMode === 0 ? 100 : e.deltaMode === 1 ? 3 : 1;
      const p = pointerPosition(e);
      const thousandths = Math.round(-e.deltaY / perNotch * 1000);
      if (thousandths !== 0) push(10, thousandths, p[0], p[1]);
    }, { passive: false });
    window.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' || e.key === 'GoBack' || e.key === 'BrowserBack') {
        e.preventDefault();
        if (!e.repeat) push(4, 0, 0, 0);
        return;
      }
      // A shortcut with Ctrl, Alt or Meta is the browser's (Ctrl+1 picks a tab).
      if ((e.ctrlKey || e.altKey || e.metaKey) && !modifierKeys.has(e.key)) return;
      const code = sdlKeycode(e);
      if (code === 0) return;
      e.preventDefault();
      const key = e.code || e.key;  // a phone's keyboard may name no physical key
      if (e.repeat || heldKeys.has(key)) return;
      heldKeys.set(key, code);
      push(8, code, 0, 0);
    });
    // The release of the key that went down, whatever Shift did to its character meanwhile.
    window.addEventListener('keyup', function (e) {
      const key = e.code || e.key;
      const code = heldKeys.get(key);
      if (code === undefined) return;
      heldKeys.delete(key);
      e.preventDefault();
      push(9, code, 0, 0);
    });
    // The page gets no release of a key let go while another window has the keyboard: everything
    // held is let go when the page loses it.
    window.addEventListener('blur', function () {
      for (const code of heldKeys.values()) push(9, code, 0, 0);
      heldKeys.clear();
    });
    // The phone's back gesture: a history entry of our own is taken back, then put again.
    history.pushState({ keyfall: true }, '');
    window.addEventListener('popstate', function () {
      push(4, 0, 0, 0);
      history.pushState({ keyfall: true }, '');
    });
    window.addEventListener('resize', function () {
      const size = devicePixels();
      push(5, 0, size[0], size[1]);
    });
    document.addEventListener('visibilitychange', function () {
      push(document.hidden ? 6 : 7, 0, 0, 0);
    });
  }

  page.connect = function (input, capacity, command, lineCapacity) {
    inputBase = input >> 2;
    inputCapacity = capacity;
    commandBase = command >> 2;
    commandCapacity = lineCapacity;
    canvas = document.getElementById('keyfall');
    context = canvas.getContext('2d', { alpha: false });
    listen();
    sendCommand();
  };

  // The frame's pixels (Cairo's ARGB32, opaque) onto the canvas, sized to the frame.
  page.present = function (pixels, width, height) {
    if (!canvas) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      frameImage = null;
    }
    if (!frameImage) frameImage = context.createImageData(width, height);
    const rgba = frameImage.data;
    const from = heapU8();
    const count = width * height * 4;
    for (let i = 0, o = pixels; i < count; i += 4, o += 4) {
      rgba[i] = from[o + 2];
      rgba[i + 1] = from[o + 1];
      rgba[i + 2] = from[o];
      rgba[i + 3] = 255;
    }
    context.putImageData(frameImage, 0, 0);
  };

  page.firstFrame = function () {
    window.keyfall.firstFrameAt = performance.now();
    document.documentElement.dataset.keyfall = 'running';
  };

  page.failed = function (message) {
    window.keyfall.error = message;
    document.documentElement.dataset.keyfall = 'failed';
    const box = document.getElementById('keyfall-error');
    if (box) box.textContent = message;
  };

  // Runner commands, one line at a time, in the order asked.
  function sendCommand() {
    if (!commandBase || commandInFlight || !pendingCommands.length) return;
    const h = heap32();
    if (Atomics.load(h, commandBase) !== 0) return;
    commandInFlight = pendingCommands.shift();
    const written = stringToUTF8(commandInFlight.line, (commandBase + 1) * 4, commandCapacity);
    if (written >= commandCapacity - 1) {
      const failed = commandInFlight;
      commandInFlight = null;
      failed.reject(new Error('the command is too long'));
      return sendCommand();
    }
    Atomics.store(h, commandBase, 1);
  }

  page.answer = function (answerPointer, status) {
    const done = commandInFlight;
    commandInFlight = null;
    const output = UTF8ToString(answerPointer);
    Atomics.store(heap32(), commandBase, 0);
    setTimeout(sendCommand, 0);
    if (!done) return;
    // What the command stored is in the browser's storage before it resolves, so that a reload right
    // after it keeps it.
    Module.keyfallSave.saved().then(function () {
      if (status === 0) done.resolve(output);
      else done.reject(new Error(output.trim() || 'the command failed'));
    });
  };

  if (typeof window !== 'undefined' && typeof document !== 'undefined') {
    window.keyfall = window.keyfall || {};
    // One line of the runner's script language (docs/automation.md); resolves to what the runner prints,
    // once what it stored is in the browser's storage.
    window.keyfall.command = function (line) {
      if (/[\r\n]/.test(line)) return Promise.reject(new Error('one command line at a time'));
      return new Promise(function (resolve, reject) {
        pendingCommands.push({ line: line, resolve: resolve, reject: reject });
        sendCommand();
      });
    };
    // A file of the page's file system (a runner screenshot), as bytes.
    window.keyfall.readFile = function (path) { return FS.readFile(path); };
  }
  return page;
})();
