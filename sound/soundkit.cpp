// The sound kit: the kit's state and the operations the viewer calls. The
// card's work is its driver's, one per card family: the Sound Blaster
// driver mixes in software and sends each slice over DMA, the Ultrasound
// driver streams the music into card memory and plays cues on the card's
// own voices, the silent driver accepts everything and plays nothing
// (kitdriver.h). Every operation runs with interrupts off.
#include "sound/soundkit.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <type_traits>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "sound/kitdriver.h"
#include "sound/loaders.h"
#include "sound/modulewriter.h"

namespace qb::SoundKit {

namespace {

constexpr double kPeriodClock = 3579364.0;

// Runs f with interrupts off, and on again afterwards only if they were on
// (Poll runs inside the timer interrupt).
template <class F>
auto WithInterruptsOff(F&& f) {
  const bool wereOn = pc::InterruptsEnabled();
  pc::DisableInterrupts();
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (wereOn) pc::EnableInterrupts();
    } else {
      auto result = f();
      if (wereOn) pc::EnableInterrupts();
      return result;
    }
  } catch (...) {
    // The program is being stopped (a port access saw the host quit): the
    // flag goes back without taking interrupts on the way out.
    if (wereOn) pc::RestoreInterruptFlag(true);
    throw;
  }
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// The player's messages have no reader.
std::ostream& QuietLog() {
  static NullBuffer buffer;
  static std::ostream log(&buffer);
  return log;
}

struct Kit {
  bool initialised = false;
  uint32_t session = 0;
  Driver* driver = nullptr;
  uint8_t sampleVolume = 255;
  std::optional<MusicVoices> voices;  // until SetVoices: what the song header says
  bool musicPlaying = false;
  Music music;
};
Kit g_kit;

void PrepareData(SampleRecord& sample) {
  if (sample.prepared) return;
  uint8_t* data = sample.SystemData();
  const size_t length = sample.Length() & 0xFFFF;
  if (sample.Flags() & kSampleDelta) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) data[i] = sum = uint8_t(sum + data[i]);
  }
  if (!(sample.Flags() & kSampleSigned))
    for (size_t i = 0; i < length; ++i) data[i] ^= 0x80;
  sample.prepared = 1;
}

// The card went with its machine: nothing is left to shut down.
void ForgetCard() {
  g_kit.music.module.reset();
  g_kit.musicPlaying = false;
  g_kit.driver = nullptr;
  g_kit.initialised = false;
}

constexpr uint16_t kMusicVoices = 4;

MusicVoices VoicesFor(uint16_t channels, uint8_t masterVolume) {
  return MusicVoices{std::min(channels, kMusicVoices), masterVolume};
}

bool OnThisCard(const SampleRecord& sample) {
  return sample.home != SampleRecord::kCard || sample.session == g_kit.session;
}

}  // namespace

Music::Music() = default;
Music::~Music() = default;

void Music::Render(float* out, size_t frames, int channels, int rate) {
  std::fill(out, out + frames * size_t(channels), 0.0f);
  if (!module) return;
  try {
    size_t done = 0;
    while (done < frames) {
      const size_t got = channels == 1
                             ? module->read(rate, frames - done, out + done)
                             : module->read_interleaved_stereo(rate, frames - done, out + done * 2);
      if (got == 0) break;
      done += got;
    }
  } catch (...) {
    module.reset();
  }
}

Driver& DriverFor(CardType type) {
  if (IsSoundBlaster(type)) return BlasterDriver();
  if (type == CardType::kUltrasound) return UltrasoundDriver();
  return SilentDriver();
}

int Initialise(const SoundConfig& config) {
  return WithInterruptsOff([&]() -> int {
    if (g_kit.initialised) return 1;
    Driver& driver = DriverFor(config.Card());
    g_kit.music.volume = g_kit.sampleVolume = 255;
    g_kit.voices.reset();
    g_kit.musicPlaying = false;
    g_kit.music.module.reset();
    if (!driver.Open(config)) return 1;
    driver.MusicVolumeChanged(g_kit.music.volume);
    g_kit.driver = &driver;
    ++g_kit.session;
    g_kit.initialised = true;
    pc::AtPowerOff(ForgetCard);
    return 0;
  });
}

void Shutdown() {
  WithInterruptsOff([] {
    if (!g_kit.initialised) return;
    g_kit.music.module.reset();
    g_kit.musicPlaying = false;
    g_kit.driver->Close();
    g_kit.driver = nullptr;
    g_kit.initialised = false;
  });
}

void Poll() {
  WithInterruptsOff([] {
    if (g_kit.initialised) g_kit.driver->Poll(g_kit.music);
  });
}

void SetVoices(uint16_t channels, uint8_t masterVolume) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised) return;
    // For the music StartMusic starts from now on.
    g_kit.voices = VoicesFor(channels, masterVolume);
  });
}

int StartMusic(ModuleRecord* module) {
  return WithInterruptsOff([&]() -> int {
    if (!g_kit.initialised || !module || g_kit.musicPlaying) return 1;
    const MusicVoices voices = g_kit.voices.value_or(VoicesFor(module->ChannelCount(), module->MasterVolume()));
    // Without a voice nothing of it is heard (the player would take a count
    // of 0 for one channel).
    if (g_kit.driver->MixesMusic() && voices.voices > 0) {
      const std::vector<uint8_t> bytes = ModuleBytes(*module, *g_kit.driver, voices);
      try {
        auto music = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), QuietLog());
        music->set_repeat_count(-1);  // back to order 0 after the last
        g_kit.music.module = std::move(music);
      } catch (...) {
        return 1;
      }
    }
    g_kit.musicPlaying = true;
    return 0;
  });
}

void StopMusic() {
  WithInterruptsOff([] {
    if (!g_kit.initialised) return;
    g_kit.music.module.reset();
    g_kit.musicPlaying = false;
  });
}

void SetMusicVolume(uint8_t volume) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised) return;
    g_kit.music.volume = volume;
    g_kit.driver->MusicVolumeChanged(volume);
  });
}

uint16_t SampleStorage() {
  return WithInterruptsOff([]() -> uint16_t { return g_kit.initialised ? g_kit.driver->Storage() : 0; });
}

int UploadSample(SampleRecord* sample) {
  return WithInterruptsOff([&]() -> int {
    if (!g_kit.initialised || !sample || sample->home != SampleRecord::kSystem || !sample->dataAddress) return 1;
    if (sample->Length() == 0 || sample->Length() > 0xFFFF) return 1;
    PrepareData(*sample);
    if (!g_kit.driver->Upload(*sample)) return 1;
    sample->session = g_kit.session;
    return 0;
  });
}

void ReleaseSample(SampleRecord* sample) {
  WithInterruptsOff([&] {
    if (!g_kit.initialised || !sample) return;
    g_kit.driver->Silence(sample);
    if (sample->home == SampleRecord::kCard && sample->session == g_kit.session) g_kit.driver->Release(*sample);
  });
}

void PlaySample(SampleRecord* sample, uint16_t voice) {
  WithInterruptsOff([&] {
    // An empty handle (a cue that failed to load) plays nothing.
    if (!g_kit.initialised || !sample || voice >= kSampleVoices) return;
    if (!sample->dataAddress || sample->Period() == 0 || !OnThisCard(*sample)) return;
    const double rate = kPeriodClock / sample->Period();
    const float gain = float(std::min<uint8_t>(sample->Volume(), 64)) / 64.0f * g_kit.sampleVolume / 255.0f;
    g_kit.driver->Play(*sample, int(voice), rate, gain);
  });
}

bool Initialised() { return g_kit.initialised; }

}  // namespace qb::SoundKit
