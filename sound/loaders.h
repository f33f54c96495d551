// The module and sample loaders: RIFF "DSMF" music modules become a
// ModuleRecord, 8-bit mono RIFF "WAVE" files a SampleRecord, with their
// sample data handed to the sound kit as soon as it is read. A failure
// sets soundError and returns an empty handle, leaving nothing allocated
// and no file open:
//   1 an allocation failed, 2 the kit refused a sample (or is not
//   initialised), 3 the file cannot be opened, 4 a signature or format field
//   is wrong, 5 a read, seek or size check failed.
// Records and their blocks come from the DOS heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/services/dosfile.h"

namespace qb {

constexpr uint16_t kSampleLooped = 0x01;
constexpr uint16_t kSampleSigned = 0x02;  // data already signed
constexpr uint16_t kSampleDelta = 0x04;   // data delta-encoded

struct SampleRecord {
  static constexpr size_t kHeaderBytes = 64;
  // In DOS memory the record is its header alone (the data address in bytes
  // 28-31); the fields after the header are this build's bookkeeping.
  static constexpr size_t kDosBytes = kHeaderBytes;
  // Where the sample data is kept.
  enum Home : uint8_t { kNowhere = 0, kSystem = 1, kCard = 2 };

  // The instrument header as the file holds it (bytes 28-31, the file's data
  // address, are cleared: dataAddress below takes their place).
  uint8_t header[kHeaderBytes];
  // The system block's address, or the card's address once the card keeps
  // the data; 0 when there is none.
  uintptr_t dataAddress;
  uint8_t home;
  uint8_t prepared;   // delta decoding and sign already applied
  uint32_t session;   // the kit session whose card holds the copy

  uint16_t Flags() const { return uint16_t(header[13] | header[14] << 8); }
  uint8_t Volume() const { return header[15]; }
  uint32_t Length() const { return Le32(16); }
  uint32_t LoopStart() const { return Le32(20); }
  uint32_t LoopEnd() const { return Le32(24); }
  uint16_t BaseRate() const { return uint16_t(header[32] | header[33] << 8); }
  uint16_t Period() const { return uint16_t(header[34] | header[35] << 8); }
  uint8_t* SystemData() const { return home == kSystem ? reinterpret_cast<uint8_t*>(dataAddress) : nullptr; }

 private:
  uint32_t Le32(size_t at) const {
    return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
           uint32_t(header[at + 3]) << 24;
  }
};

struct ModuleRecord {
  static constexpr size_t kSongBytes = 192;
  static constexpr size_t kInstruments = 100;
  static constexpr size_t kPatterns = 128;
  // In DOS memory: the song header, then a far pointer of 4 bytes for each
  // instrument and pattern slot.
  static constexpr size_t kDosBytes = kSongBytes + 4 * (kInstruments + kPatterns);

  uint8_t song[kSongBytes];                 // the "SONG" payload
  SampleRecord* instruments[kInstruments];  // instrument n of the song is slot n - 1
  uint8_t* patterns[kPatterns];             // each starts with its 16-bit length, which counts itself

  uint16_t OrderCount() const { return uint16_t(song[36] | song[37] << 8); }
  uint16_t ChannelCount() const { return uint16_t(song[42] | song[43] << 8); }
  uint8_t MasterVolume() const { return song[45]; }
  uint8_t InitialSpeed() const { return song[46]; }
  uint8_t InitialTempo() const { return song[47]; }
};

ModuleRecord* LoadModule(const std::string& fileName, uint32_t offset);
SampleRecord* LoadSample(const std::string& fileName, uint32_t offset);
// Release a record and everything it owns, and empty the handle; an empty
// handle is ignored.
void FreeModule(ModuleRecord*& module);
void FreeSample(SampleRecord*& sample);

// The inner steps of LoadModule, the file positioned at the chunk's payload.
SampleRecord* LoadInstrument(pc::dos::File& file);
uint8_t* LoadPattern(pc::dos::File& file);

}  // namespace qb
