// The player's files in the page (included in the program's JS with emcc --pre-js): the data folder (the
// store's two copies, the identity) lives on emscripten's IDBFS, files in memory that are copied to the
// browser's IndexedDB. Before the game starts they are read back from it; after every change the game
// makes durable (a commit, a new identity) they are copied out again. Everything here runs on the page's
// thread; the game's thread only asks for a copy and never waits for it.
Module.keyfallSave = (function () {
  'use strict';
  const save = {};
  // The game's data folder is $XDG_DATA_HOME/keyfall.
  const root = '/data';
  let mounted = false;
  let copying = false;  // a copy is on its way to IndexedDB
  let again = false;    // another change came while it was
  let lastStamp = 0;
  let waiting = [];

  // IDBFS copies a file only when its time differs from the one stored with the last copy, in
  // milliseconds: a change made in the same millisecond as that copy would be missed. Every file gets a
  // time of its own, later than any copied so far, so that every copy takes all of them (they are small).
  function stampFiles(path) {
    const node = FS.lookupPath(path).node;
    if (FS.isDir(node.mode)) {
      FS.readdir(path).forEach(function (name) {
        if (name !== '.' && name !== '..') stampFiles(path + '/' + name);
      });
    } else if (FS.isFile(node.mode)) {
      lastStamp = Math.max(Date.now(), lastStamp + 1);
      FS.utime(path, lastStamp, lastStamp);
    }
  }

  // One copy at a time, so that a later one never lands before an earlier one; changes that come while
  // one is under way are taken by the next, which starts when it ends.
  function settle() {
    const done = waiting;
    waiting = [];
    done.forEach(function (resolve) { resolve(); });
  }

  function copyOut() {
    copying = true;
    again = false;
    try {
      stampFiles(root);
    } catch (e) {
      console.warn('keyfall: the saved files could not be listed: ' + e);
    }
    FS.syncfs(false, function (error) {
      if (error) {
        // A file removed while the copy read the folder, or the browser's storage refused: another try
        // soon, which finds the folder as it then is.
        console.warn("keyfall: the save could not be copied to the browser's storage (" + error + '), trying again');
        setTimeout(copyOut, 1000);
        return settle();
      }
      if (again) return copyOut();
      copying = false;
      settle();
    });
  }

  // From the game's thread after each durable change.
  save.changed = function () {
    if (!mounted) return;
    if (copying) again = true;
    else copyOut();
  };

  // Resolves once every change asked for so far is in the browser's storage, or the try to put it there
  // failed (the next try is then under way).
  save.saved = function () {
    if (!copying) return Promise.resolve();
    return new Promise(function (resolve) { waiting.push(resolve); });
  };

  // Before the program's main: the folder mounted and filled from IndexedDB (main waits for this run
  // dependency, the page's thread does not), and the browser asked not to evict the site's storage.
  save.mount = function () {
    ENV.XDG_DATA_HOME = root;
    FS.mkdir(root);
    FS.mount(IDBFS, {}, root);
    addRunDependency('keyfall-save');
    FS.syncfs(true, function (error) {
      // Without IndexedDB (some private modes) the game still runs, with a save that lasts as long as
      // the page.
      if (error) console.warn("keyfall: the browser's storage cannot be read, the save lasts only this visit: " + error);
      else mounted = true;
      removeRunDependency('keyfall-save');
    });
    if (typeof navigator !== 'undefined' && navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(function (granted) {
        if (typeof window !== 'undefined' && window.keyfall) window.keyfall.persistent = granted;
      }, function () {});
    }
  };
  return save;
})();
Module.preRun = (Module.preRun || []).concat([function () { Module.keyfallSave.mount(); }]);
