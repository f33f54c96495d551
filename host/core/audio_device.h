// The host's sound output: plays what the PC puts into the link's audio ring
// on the default SDL audio device. Needs no window, so it serves the terminal
// front end as well.
#pragma once

#include <SDL_audio.h>
#include <SDL_events.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/core/audio_pacer.h"
#include "pc/hostlink/host_link.h"

namespace host {

class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice() { Close(); }

  // Opens a stereo 16-bit device at link.audioRate; SDL converts to what the
  // device wants. False, and quiet, when there is no device (no sound card
  // or server); with QB_AUDIO=1 set the reason goes to stderr. A null
  // device takes the sound at the same pace and drops it.
  bool Open(pc::HostLink& link, bool null = false);
  // Stops playback and lets the device go. Safe to call more than once.
  void Close();
  bool IsOpen() const { return device_ != 0 || nullThread_.joinable(); }
  // Called from the front end's loop, on its thread, whenever it wakes:
  // lets go of a device that went away (unplugged, its sound server gone;
  // SDL says so with an event, which wakes the front end) and tries the
  // default device again every few seconds. Meanwhile the PC runs on and
  // its sound is dropped. Returns the milliseconds until it wants to be
  // called again, -1 for no time of its own.
  int Watch();

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  static int OnEvent(void* self, SDL_Event* event);
  bool OpenDevice(bool explain);
  void RunNull();
  void Fill(int16_t* out, size_t frames);
  void ReportStats();

  pc::HostLink* link_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  std::atomic<bool> lost_{false};
  bool watching_ = false;
  bool subsystem_ = false;
  Uint64 retryAt_ = 0;  // SDL ticks; while the device is gone
  std::unique_ptr<AudioPacer> pacer_;  // the callback's
  std::vector<int16_t> nullBuffer_;  // what the null device "plays"
  Uint16 nullFrames_ = 0;
  std::thread nullThread_;
  std::atomic<bool> nullRunning_{false};
  int nullRate_ = 0;
};

}  // namespace host
