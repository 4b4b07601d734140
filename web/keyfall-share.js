// The page's side of the sharer (src/web/PageBrowser.cpp), included in the program's JS (emcc --pre-js).
// A share goes to the browser's share sheet (the Web Share API) with the picture of the screen as a JPEG
// file and the text, where the browser can share such a file (phones' browsers); where it cannot (most
// desktop browsers), or refuses, the service's share page opens in a new tab, as the desktop game opens
// it. The player closing the sheet is no failure. Addresses open in a new tab that cannot reach back
// into the game's page.
Module.keyfallShare = (function () {
  'use strict';
  const share = {};

  function taken(pointer) {
    const text = UTF8ToString(pointer);
    _free(pointer);
    return text;
  }

  function openTab(address) {
    window.open(address, '_blank', 'noopener,noreferrer');
  }

  share.open = function (addressPointer) { openTab(taken(addressPointer)); };

  share.share = function (textPointer, titlePointer, pagePointer, picturePointer, pictureLength) {
    const text = taken(textPointer);
    const title = taken(titlePointer);
    const page = taken(pagePointer);
    let files = [];
    if (picturePointer) {
      // The heap is shared memory, which a File does not take: copy the bytes out first.
      files = [new File([HEAPU8.slice(picturePointer, picturePointer + pictureLength)], 'keyfall.jpg', { type: 'image/jpeg' })];
      _free(picturePointer);
    }
    const data = { files: files, text: text };
    if (title) data.title = title;
    const sheet = files.length && navigator.share && navigator.canShare && navigator.canShare(data);
    if (!sheet) return openTab(page);
    navigator.share(data).catch(function (e) {
      if (e && e.name === 'AbortError') return;  // the player closed the sheet
      openTab(page);
    });
  };

  return share;
})();
