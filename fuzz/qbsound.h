// The sound targets' part: the kit brought up on one of the PC's cards (or
// left off) for each input, played for a moment, and shut down again.
#pragma once

#include "fuzz/qbfuzz.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"

namespace qbfuzz {

// choice's low two bits: the kit off, a Sound Blaster 16, a Gravis
// Ultrasound, the first Sound Blaster (mono, 8-bit).
inline void StartKit(uint8_t choice) {
  static constexpr qb::SoundConfig kCards[] = {
      {0, 0, 0, 0, 0, 0}, {4, 0, 0x220, 7, 1, 22050}, {5, 0, 0x240, 11, 3, 44100}, {1, 0, 0x220, 7, 1, 11025}};
  const qb::SoundConfig& card = kCards[choice & 3];
  qb::SoundKit::Shutdown();
  qb::soundError = 0;
  if (card.cardType != 0) Check(qb::SoundKit::Initialise(card) == 0, "the kit starts on the PC's card");
}

// Lets the kit work for a few timer ticks, as the timer service would.
inline void PlayAWhile() {
  pc::Machine& m = Machine();
  for (int tick = 0; tick < 8; ++tick) {
    m.Advance(pc::kSecond / 70);
    qb::SoundKit::Poll();
  }
}

// A loader's run over the input: its first byte chooses the card (and, from
// bit 2 on, how the record plays), the second the file offset, the third
// how much of the DOS heap is free (in 32-byte steps; 0 all of it); the rest
// is the file. The record is played when bit 2 is set, then freed; the heap
// is as before.
template <class Record>
void LoadPlayFree(const uint8_t* data, size_t size, const std::string& fileName,
                  Record* (*load)(const std::string&, uint32_t), void (*play)(Record*, uint8_t choice),
                  void (*release)(Record*&)) {
  Machine();
  ResetInput();
  Input in(data, size);
  const uint8_t choice = in.Byte();
  const uint8_t offset = in.Byte();
  const size_t freeMemory = size_t(in.Byte()) * 32;
  Put(fileName, in.Rest());
  StartKit(choice);
  {
    HeapCheck heap;
    HeapLimit limit(freeMemory);
    Record* record = load(fileName, offset);
    Check((record != nullptr) == (qb::soundError == 0), "a failed load says why, a good one does not");
    if (record && (choice & 4)) {
      play(record, choice);
      PlayAWhile();
    }
    release(record);
  }
  qb::SoundKit::Shutdown();
}

}  // namespace qbfuzz
