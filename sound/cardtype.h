// The sound cards SOUND.CFG can name, and what the kit, setup and the tools
// need to know of each: its family, how fast it plays, its name.
#pragma once

#include <cstdint>

namespace qb {

// The byte SOUND.CFG holds. Types above 5 count as no card.
enum class CardType : uint8_t {
  kNone = 0,
  kSoundBlaster = 1,     // mono 8-bit
  kSoundBlaster201 = 2,  // mono 8-bit, high-speed mode up to 44100 Hz
  kSoundBlasterPro = 3,  // stereo 8-bit
  kSoundBlaster16 = 4,   // stereo 16-bit
  kUltrasound = 5,       // mixes on the card
};

constexpr CardType CardTypeFromByte(uint8_t type) {
  return type <= uint8_t(CardType::kUltrasound) ? CardType(type) : CardType::kNone;
}

constexpr bool IsSoundBlaster(CardType type) {
  return type >= CardType::kSoundBlaster && type <= CardType::kSoundBlaster16;
}

// The slow cards, the first Sound Blaster and the Sound Blaster Pro, play at
// most 22050 Hz (the Pro counts both channels of its stereo); the other
// Sound Blasters up to 44100 Hz.
constexpr bool IsSlowCard(CardType type) {
  return type == CardType::kSoundBlaster || type == CardType::kSoundBlasterPro;
}
constexpr uint16_t kSlowCardRateLimit = 22050;
constexpr uint16_t kFastCardRateLimit = 44100;
constexpr uint16_t MixRateLimit(CardType type) { return IsSlowCard(type) ? kSlowCardRateLimit : kFastCardRateLimit; }

constexpr const char* CardName(CardType type) {
  switch (type) {
    case CardType::kSoundBlaster: return "Sound Blaster";
    case CardType::kSoundBlaster201: return "Sound Blaster 2.01";
    case CardType::kSoundBlasterPro: return "Sound Blaster Pro";
    case CardType::kSoundBlaster16: return "Sound Blaster 16";
    case CardType::kUltrasound: return "Gravis Ultrasound";
    case CardType::kNone: break;
  }
  return "none";
}

}  // namespace qb
