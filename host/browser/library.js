// The imports of the browser's front end (host/browser/browser.cpp). Each hands its
// work to the page object (page.js) the module was created with, as
// Module.qbPage; they run on the program's thread of control, at its waits.
mergeInto(LibraryManager.library, {
  qb_sleep__deps: ['$Asyncify'],
  qb_sleep: function (ms, untilInput) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['qbPage'].sleep(ms, !!untilInput, wakeUp);
    });
  },

  qb_next_key: function (buffer, size) {
    var line = Module['qbPage'].nextKey();
    return line === null ? 0 : stringToUTF8(line, buffer, size);
  },

  qb_take_refreshes: function (times, most) {
    var taken = Module['qbPage'].takeRefreshes(most);
    for (var i = 0; i < taken.length; ++i) HEAPF64[(times >> 3) + i] = taken[i];
    return taken.length;
  },

  qb_show: function (rgba, width, height) {
    // The picture as it lies in the program's memory, not copied: the page
    // puts it on the canvas before the program runs again.
    Module['qbPage'].show(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height);
  },

  qb_sound_running: function () {
    return Module['qbPage'].soundRunning() ? 1 : 0;
  },

  qb_sound_write: function (stereo, frames) {
    Module['qbPage'].sound(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
  },

  qb_sound_card: function (words) {
    Module['qbPage'].soundCard(UTF8ToString(words));
  },

  qb_screen_text: function (utf8) {
    Module['qbPage'].screenText(UTF8ToString(utf8));
  },

  qb_ended: function (code, closing) {
    Module['qbPage'].ended(code, UTF8ToString(closing));
  },
});
