// The host's sound output: plays what the PC puts into the link's audio ring
// on the default SDL audio device. Needs no window, so it serves the terminal
// front end as well.
#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <vector>

#include "pc/host_link.h"

namespace host {

class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice() { Close(); }

  // Opens a stereo 16-bit device at link.audioRate; SDL converts to what the
  // device wants. False, and quiet, when there is no device (no sound card
  // or server); with QB_AUDIO=1 set the reason goes to stderr.
  bool Open(pc::HostLink& link);
  // Stops playback and lets the device go. Safe to call more than once.
  void Close();
  bool IsOpen() const { return device_ != 0; }

 private:
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(int16_t* out, size_t frames);

  pc::HostLink* link_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  // Callback state.
  bool playing_ = false;         // past the prebuffer
  size_t waitedFrames_ = 0;      // played as silence while data was pending
  size_t prebufferFrames_ = 0;   // cushion to gather before playing
  size_t maxBufferedFrames_ = 0; // more than this is stale and dropped
  std::vector<int16_t> scratch_;
};

}  // namespace host
