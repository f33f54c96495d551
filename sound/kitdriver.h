// Inside the sound kit: what a card family's driver does for the kit, and
// the music the kit hands the drivers that mix in software. One driver per
// file: silentdriver.cpp, blasterdriver.cpp, ultrasounddriver.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/cardtype.h"

namespace openmpt {
class module;
}

namespace qb {

struct SampleRecord;
struct SoundConfig;

namespace SoundKit {

// Poll runs at every tick of the timer service.
constexpr int kPollHz = 70;
// What a card holds ahead of its play position right after a Poll: the
// slice until the next Poll and a quarter of one to spare (Poll comes at the
// timer's exact rate). More would only delay every cue and volume change.
constexpr int64_t QueuedAfterPoll(int64_t slice) { return slice + slice / 4; }
// The voices cues play on (0..3), beside the music.
constexpr int kSampleVoices = 4;

// The music that plays: the module as libopenmpt plays it, and its volume.
struct Music {
  Music();
  ~Music();
  std::unique_ptr<openmpt::module> module;
  uint8_t volume = 255;

  // The next frames at `rate`, 1 or 2 channels interleaved, full scale 1.0;
  // silence when no module plays. A module the player fails on stops.
  void Render(float* out, size_t frames, int channels, int rate);
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual bool Open(const SoundConfig& config) = 0;
  virtual void Close() = 0;
  // 1 samples play from system memory, 2 the card keeps them.
  virtual uint16_t Storage() const = 0;
  // False: the music is not mixed for this card (nothing is heard of it).
  virtual bool MixesMusic() const { return true; }
  virtual int MusicRate() const = 0;
  // The data is prepared (plain signed 8-bit); with storage 2 the record
  // gets the card's address.
  virtual bool Upload(SampleRecord& sample) = 0;
  virtual void Release(SampleRecord& sample) = 0;
  // The prepared data of an uploaded sample, for handing the module to the player.
  virtual bool ReadBack(const SampleRecord& sample, uint8_t* out, size_t bytes) = 0;
  virtual void Play(const SampleRecord& sample, int voice, double rate, float gain) = 0;
  virtual void Silence(const SampleRecord* sample) = 0;  // stops the voices playing it (all for nullptr)
  // The music's volume, 0..255: told right after Open and at every change.
  virtual void MusicVolumeChanged(uint8_t /*volume*/) {}
  // Feeds the card what it needs until the next Poll.
  virtual void Poll(Music& music) = 0;
};

// The driver of a card type: the silent one for no card.
Driver& DriverFor(CardType type);
Driver& SilentDriver();
Driver& BlasterDriver();
Driver& UltrasoundDriver();

}  // namespace SoundKit
}  // namespace qb
