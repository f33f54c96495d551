// The browser's front end and runner: the PC's picture on the page's canvas,
// its sound to the page's audio worklet, its keys from the page.
//
// The program runs on the page's one thread. Wherever the PC waits (the two
// sleeps of the HostLink: a wall-clock wait, a wait for input) it gives the
// thread back to the browser with qb_sleep, which Asyncify turns into a
// return to the browser's event loop and a resumption when the time is up or
// a key arrives. Around each sleep the front end does the host's chores: the
// newest picture to the canvas, the sound made since to the worklet, the
// keys pressed, the display's refreshes. The JavaScript side is
// host/browser/library.js (these imports) and host/browser/page.js (the page).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/browser/browser_keys.h"
#include "host/browser/browser_picture.h"
#include "host/browser/browser_text.h"
#include "host/browser/sound_in_use.h"
#include "host/core/run_plan.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"

extern "C" {
// Gives the thread to the browser for `ms` milliseconds, less when a key
// arrives and `untilInput` is set (Asyncify).
void qb_sleep(double ms, int untilInput);
// The next key press the page holds ("MODS\tKEY\tCODE"), its length; 0: none.
int qb_next_key(char* buffer, int size);
// The display's refreshes since the last call (performance.now() times, ms).
int qb_take_refreshes(double* times, int most);
// The page's picture: width x height pixels, four bytes each (RGBA).
void qb_show(const uint8_t* rgba, int width, int height);
// True while the page's audio runs and takes sound.
int qb_sound_running(void);
// Stereo 16-bit frames for the audio worklet.
void qb_sound_write(const int16_t* stereo, int frames);
// What the PC's sound hardware plays, in words, when it changes.
void qb_sound_card(const char* words);
// The text screen as text (host/browser/browser_text.h), when it changes; empty in
// graphics modes.
void qb_screen_text(const char* utf8);
// The program ended with `code`; `closing`: what it said on its way out.
void qb_ended(int code, const char* closing);
}

namespace host {

namespace {

class BrowserFrontEnd {
 public:
  // Frames of sound gathered before they go to the page (23 ms, every
  // other frame while the picture moves; the worklet keeps 50 ms): each
  // piece is a message to the audio thread, which costs the page's thread
  // more than the piece's bytes do.
  static constexpr size_t kSoundPiece = 1024;

  explicit BrowserFrontEnd(pc::HostLink& link) : link_(link) {}

  // The text is made from the picture at most this often (ms).
  static constexpr double kTextEveryMs = 100;
  // A picture unchanged for this long is still (ms)...
  static constexpr double kStillMs = 1000;
  // ...and a wait for a key then lasts at least this long (ms): two frames
  // of a 60 Hz display, well within the worklet's 50 ms of sound waiting.
  static constexpr double kStillWaitMs = 33;

  // The host's side of a wait (HostLink::SetSleeper).
  static void Sleep(void* self, int64_t nanos, bool untilInput) {
    auto* fe = static_cast<BrowserFrontEnd*>(self);
    fe->Chores();
    if (untilInput && fe->keysPushed_) {
      fe->keysPushed_ = false;
      return;
    }
    double ms = double(nanos) / 1e6;
    // A program waiting for a key wakes at every retrace's end, some 60
    // times a second, each a return to the browser. While
    // the picture is still it sleeps two frames' time instead, and then runs
    // through the edges it slept past at once, as after any late wake: a
    // picture that changes by itself after a second's stillness comes at
    // most two frames late, the sound it makes is ahead in the worklet, and
    // a key still ends the wait at once.
    if (untilInput && emscripten_get_now() - fe->shownAt_ >= kStillMs) ms = std::max(ms, kStillWaitMs);
    qb_sleep(ms, untilInput ? 1 : 0);
    fe->Chores();
    fe->keysPushed_ = false;
  }

  void Chores() {
    TakeKeys();
    TakeRefreshes();
    FeedSound();
    ShowLatest();
    SendText();
    ReportCard();
  }

  // What the monitor shows as the program ends: video memory as it was
  // left, also what was written after the last retrace.
  void ShowLast(const pc::Machine& machine) {
    machine.CaptureDisplay(*state_);
    Show();
    SendText(true);
  }

 private:
  void TakeKeys() {
    char line[128];
    while (const int n = qb_next_key(line, sizeof line)) {
      BrowserKey press;
      pc::KeyCode key;
      if (ParseBrowserKey(std::string(line, size_t(n)), press) && MapBrowserKey(press, key)) {
        link_.PushKey(key);
        keysPushed_ = true;
      }
    }
  }

  void TakeRefreshes() {
    double times[16];
    while (const int n = qb_take_refreshes(times, 16))
      for (int i = 0; i < n; ++i) link_.ReportRefresh(int64_t(times[i] * 1e6));
  }

  // The PC renders into the ring only while the page's audio takes it. The
  // worklet keeps some 50 ms waiting, so the sound goes to it in pieces of
  // a few milliseconds rather than at every wake (each is a message to the
  // audio thread).
  void FeedSound() {
    const bool running = qb_sound_running() != 0;
    link_.audioOpen = running;
    if (!running) return;
    const size_t frames = link_.audio.Available();
    if (frames < kSoundPiece) return;
    sound_.resize(frames * 2);
    link_.audio.Read(sound_.data(), frames);
    qb_sound_write(sound_.data(), int(frames));
  }

  void ShowLatest() {
    if (link_.LatestState(*state_, seen_)) Show();
  }

  void Show() {
    if (shownOnce_ && pc::SamePicture(*state_, *shown_)) return;
    picture_.Make(*state_);
    qb_show(picture_.Rgba(), picture_.Width(), picture_.Height());
    std::swap(state_, shown_);
    shownOnce_ = true;
    shownAt_ = emscripten_get_now();
    textStale_ = true;
  }

  // Only a changed picture can change the text, and the page's copy
  // follows it a few times a second at most, so a scrolling article costs
  // no text at every frame; most changes (a fade, a scroll within a row,
  // the cursor) leave the text as it was.
  void SendText(bool now = false) {
    if (!textStale_ || (!now && emscripten_get_now() - textAt_ < kTextEveryMs)) return;
    textStale_ = false;
    textAt_ = emscripten_get_now();
    std::string text = ScreenText(*shown_);
    if (text == text_) return;
    text_ = std::move(text);
    qb_screen_text(text_.c_str());
  }

  void ReportCard() {
    std::string words = SoundInUse(pc::PC());
    if (words == card_) return;
    card_ = std::move(words);
    qb_sound_card(card_.c_str());
  }

  pc::HostLink& link_;
  std::unique_ptr<pc::DisplayState> state_ = std::make_unique<pc::DisplayState>();
  std::unique_ptr<pc::DisplayState> shown_ = std::make_unique<pc::DisplayState>();
  uint64_t seen_ = 0;
  bool shownOnce_ = false;
  double shownAt_ = 0;  // when the picture last changed (ms)
  bool keysPushed_ = false;
  BrowserPicture picture_;
  std::vector<int16_t> sound_;
  std::string card_ = "-";
  std::string text_;
  bool textStale_ = false;  // the picture changed since the text was made
  double textAt_ = -1e9;    // when it was made (ms)
};

}  // namespace

int RunProgram(const char* title, ProgramMain main, int argc, char** argv) {
  RunPlan run{title, main, argc, argv};
  // The retrace follows the page's display, whose rate is measured from the
  // refreshes the page reports.
  ChooseRefresh("host", 0, true, run.refresh, nullptr);
  // The worklet keeps some 50 ms of sound waiting: the PC is woken once a
  // frame, as the retrace ends, not at every timer tick, retrace start or
  // step of the sound (some 190 returns to the browser a second while an
  // article scrolls, each an unwinding and rewinding of the program's stack).
  run.soundAheadOfWall = true;
  run.wallAtFramesOnly = true;
  // Console output made before the screen is used (the help lines) goes to
  // the browser's console, which shows each flush as a line.
  run.echoByLine = true;
  pc::Machine& machine = run.Boot();

  pc::HostLink link;
  BrowserFrontEnd frontEnd(link);
  link.SetSleeper(&BrowserFrontEnd::Sleep, &frontEnd);
  AttachLink(machine, link, true);

  const int code = run.RunMain();
  // The last picture (the farewell screen) stays on the canvas.
  frontEnd.Chores();
  frontEnd.ShowLast(machine);
  std::string closing;
  for (const std::string& line : Utf8Lines(machine.ClosingMessages())) closing += line + '\n';
  std::fflush(stdout);
  qb_ended(code, closing.c_str());
  pc::PowerOff();
  return code;
}

}  // namespace host
