#include "host/core/audio_device.h"

#include <SDL.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr Uint16 kDeviceFrames = 256;  // about 6 ms a callback
constexpr Uint16 kNullFrames = 512;    // nobody hears the null device: fewer, larger takes
constexpr Uint64 kReopenMs = 2000;     // between tries at a lost device

bool ExplainFailures() {
  const char* v = std::getenv("QB_AUDIO");
  return v && std::strcmp(v, "1") == 0;
}

// QB_AUDIO_FRAMES=N: frames a device callback takes.
Uint16 DeviceFrames(Uint16 otherwise = kDeviceFrames) {
  const char* v = std::getenv("QB_AUDIO_FRAMES");
  const int n = v ? std::atoi(v) : 0;
  return n >= 64 && n <= 8192 ? Uint16(n) : otherwise;
}

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#if defined(__linux__)
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

// alsa-lib reports a missing card on stderr from inside SDL's probing; a
// machine without sound is normal here, so its messages are turned off (the
// library SDL loads is the one found here).
void QuietAlsa() {
#if defined(__linux__)
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!alsa) return;
  using SetHandler = int (*)(decltype(&IgnoreAlsaError));
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsaError);
  // Stays loaded: the handler lives in the library.
#endif
}

}  // namespace

bool AudioDevice::Open(pc::HostLink& link, bool null) {
  if (IsOpen()) return true;
  const bool explain = ExplainFailures();
  if (null) {
    link_ = &link;
    const int rate = link.audioRate > 0 ? link.audioRate : 44100;
    nullFrames_ = DeviceFrames(kNullFrames);
    pacer_ = std::make_unique<AudioPacer>(rate, nullFrames_);
    nullBuffer_.assign(size_t(nullFrames_) * 2, 0);
    nullRate_ = rate;
    nullRunning_ = true;
    nullThread_ = std::thread(&AudioDevice::RunNull, this);
    link.audioOpen = true;
    return true;
  }
  // Without a window the terminal front end owns SIGINT and SIGTERM.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (explain) std::fprintf(stderr, "audio: no sound device (%s)\n", SDL_GetError());
    return false;
  }
  subsystem_ = true;

  link_ = &link;
  SDL_AddEventWatch(&AudioDevice::OnEvent, this);
  watching_ = true;
  if (!OpenDevice(explain)) {
    Close();
    return false;
  }
  return true;
}

bool AudioDevice::OpenDevice(bool explain) {
  const int rate = link_->audioRate > 0 ? link_->audioRate : 44100;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = DeviceFrames();
  want.callback = &AudioDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts rate and format for the device.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    if (explain) std::fprintf(stderr, "audio: cannot open the sound device (%s)\n", SDL_GetError());
    return false;
  }
  // Sound from before the device was there is stale; the PC renders into
  // the ring only while a device is open.
  std::vector<int16_t> drop(4096 * 2);
  while (link_->audio.Available() > 0) link_->audio.Read(drop.data(), 4096);
  pacer_ = std::make_unique<AudioPacer>(rate, have.samples ? have.samples : want.samples);
  link_->audioOpen = true;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

// SDL's threads post this when a device goes; it wakes the front end,
// whose next Watch lets the device go.
int AudioDevice::OnEvent(void* self, SDL_Event* event) {
  auto* d = static_cast<AudioDevice*>(self);
  if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture) {
    d->lost_ = true;
    if (d->link_) d->link_->Wake();
  }
  return 1;
}

int AudioDevice::Watch() {
  if (!link_ || nullThread_.joinable()) return -1;  // never opened, or nothing to lose
  const Uint64 now = SDL_GetTicks64();
  if (device_) {
    // SDL stops a device it lost; ours is never paused, so stopped means lost.
    if (!lost_) return -1;
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return 100;  // on its way out
    lost_ = false;
    link_->audioOpen = false;
    SDL_CloseAudioDevice(device_);
    ReportStats();
    device_ = 0;
    retryAt_ = now + kReopenMs;
    if (ExplainFailures()) std::fprintf(stderr, "audio: the sound device went away; trying again every few seconds\n");
  } else if (now >= retryAt_) {
    // Quietly: a device that stays away would be reported every few seconds.
    if (OpenDevice(false)) {
      if (ExplainFailures()) std::fprintf(stderr, "audio: playing again\n");
      return -1;
    }
    retryAt_ = now + kReopenMs;
  }
  return int(retryAt_ > now ? retryAt_ - now : 0);
}

void AudioDevice::Close() {
  if (link_) link_->audioOpen = false;
  if (nullThread_.joinable()) {
    nullRunning_ = false;
    nullThread_.join();
    ReportStats();
  }
  if (device_) {
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    ReportStats();
    device_ = 0;
  }
  if (watching_) {
    SDL_DelEventWatch(&AudioDevice::OnEvent, this);
    watching_ = false;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(0) == 0) SDL_Quit();  // the last one out frees SDL's globals
    subsystem_ = false;
  }
  link_ = nullptr;
}

// A device callback's worth of frames each time a real device would ask.
void AudioDevice::RunNull() {
  const auto period = std::chrono::nanoseconds(int64_t(nullFrames_) * 1000000000 / nullRate_);
  auto next = std::chrono::steady_clock::now();
  while (nullRunning_) {
    next += period;
    std::this_thread::sleep_until(next);
    Fill(nullBuffer_.data(), nullFrames_);
  }
}

// QB_AUDIO_STATS=1: how the device was kept fed, on stderr, as it closes.
void AudioDevice::ReportStats() {
  const char* v = std::getenv("QB_AUDIO_STATS");
  if (!pacer_ || !v || std::strcmp(v, "1") != 0) return;
  const AudioPacer::Stats s = pacer_->GetStats();
  std::fprintf(stderr,
               "audio: %lld callbacks, %lld ran dry (%.1f ms of silence); queued as a callback came: mean %.1f ms, "
               "99%% within %.1f ms, most %.1f ms (target %.1f ms); callbacks at most %.1f ms apart; device pace %.4f\n",
               static_cast<long long>(s.callbacks), static_cast<long long>(s.underruns),
               double(s.silentFrames) * 1000 / (link_ ? link_->audioRate : 44100), s.meanQueuedMs, s.p99QueuedMs,
               s.maxQueuedMs, s.targetMs, s.longestGapMs, s.pace);
}

void AudioDevice::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioDevice*>(self)->Fill(reinterpret_cast<int16_t*>(stream), size_t(bytes) / 4);
}

void AudioDevice::Fill(int16_t* out, size_t frames) { pacer_->Fill(link_->audio, out, frames, SteadyNanos()); }

}  // namespace host
