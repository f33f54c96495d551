// The one meeting point between the PC (program thread) and a front end
// (host thread). The PC publishes a display copy at each retrace and pulls
// keys and a quit request at its safe points; the front end does the rest.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "pc/hostlink/display.h"

namespace pc {

// The host asked the program to stop (window closed, signal): thrown from
// the PC's next safe point, it unwinds the program to the host runner.
struct HostQuit {};

// A key as the BIOS keyboard buffer keeps it: scan code high, character low.
struct KeyCode {
  uint8_t ascii = 0;
  uint8_t scan = 0;
  uint16_t Word() const { return uint16_t(scan << 8 | ascii); }
};

// Lock-free single-producer single-consumer buffer of stereo 16-bit frames.
class AudioRing {
 public:
  explicit AudioRing(size_t frames = 1 << 15);
  size_t Write(const int16_t* stereo, size_t frames);  // program thread
  size_t Read(int16_t* stereo, size_t frames);         // audio callback; fills silence past what it has
  size_t Available() const;

 private:
  std::vector<int16_t> data_;
  size_t capacity_;
  std::atomic<size_t> head_{0}, tail_{0};
};

class HostLink {
 public:
  // Program side ------------------------------------------------------------
  void Activate();                              // first real use of the screen
  void Publish(const DisplayState& state);      // newest frame; wakes the front end if it shows anything new
  // Moves at most `room` of the keys typed so far, oldest first, to `out`:
  // the rest wait here for the PC's keyboard buffer to empty.
  bool TakeKeys(std::vector<KeyCode>& out, size_t room);
  bool QuitRequested() const { return quit_.load(); }
  // The display refreshed at this steady_clock time (nanoseconds since its
  // epoch): a present that waited for its vertical sync returned then.
  // Taken by a PC whose retrace follows the display.
  bool TakeRefreshes(std::vector<int64_t>& out);
  // Sleeps for `nanos`, less when the host asks the program to quit.
  void SleepUnlessQuit(int64_t nanos);
  // Sleeps for `nanos`, less when a key arrives or the host asks to quit.
  void SleepUntilInput(int64_t nanos);
  // Where the program shares the host's one thread (a browser's page), the
  // host's own sleep stands in for the two above: `sleep(context, nanos,
  // untilInput)` gives that thread back to the host for the time and may
  // push keys. Set before the program starts.
  void SetSleeper(void (*sleep)(void*, int64_t, bool), void* context);
  void ProgramFinished();

  // Front-end side ----------------------------------------------------------
  // Waits until the program activates the screen or finishes; true if activated.
  bool WaitForActivation();
  bool Activated() const { return activated_.load(); }
  bool Finished() const { return finished_.load(); }
  // Copies the newest published state if it is newer than `seen`.
  bool LatestState(DisplayState& out, uint64_t& seen);
  // Queues a key for the PC. Keys typed or pasted faster than the program
  // reads them wait here (up to kMaxQueuedKeys; more are dropped).
  void PushKey(KeyCode key);
  // Keys waiting that the PC has not taken yet.
  size_t QueuedKeys() const;
  static constexpr size_t kMaxQueuedKeys = 4096;
  void ReportRefresh(int64_t steadyNanos);
  void RequestQuit();
  // Waits until a frame that shows something new is published after `seen`,
  // the program ends or a quit is asked for, or `timeoutMs` passes (-1: no
  // limit).
  bool WaitForChange(uint64_t seen, int timeoutMs);
  // How a front end that sleeps elsewhere (in its window system's event
  // wait, in poll) is woken when a frame is published or the program ends:
  // `wake(context)` is called on the program's thread then. Set it to null
  // before the context goes.
  void SetWaker(void (*wake)(void*), void* context);
  // Calls the waker (also for the host's own threads, e.g. a lost device).
  void Wake();

  AudioRing audio;
  int audioRate = 44100;  // frames per second the PC renders; set before activation
  std::atomic<bool> audioWanted{false};
  // A device is open and takes from the ring: only then does the PC render
  // its sound into it (and only then at all, unless something else listens).
  std::atomic<bool> audioOpen{false};

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<DisplayState> latest_ = std::make_unique<DisplayState>();
  uint64_t sequence_ = 0;
  std::deque<KeyCode> keys_;
  std::vector<int64_t> refreshes_;
  std::mutex wakeMutex_;
  void (*wake_)(void*) = nullptr;
  void* wakeContext_ = nullptr;
  void (*sleep_)(void*, int64_t, bool) = nullptr;
  void* sleepContext_ = nullptr;
  std::atomic<bool> activated_{false}, finished_{false}, quit_{false};
};

}  // namespace pc
