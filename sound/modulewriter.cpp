#include "sound/modulewriter.h"

#include <algorithm>

#include "sound/kitdriver.h"
#include "sound/loaders.h"

namespace qb::SoundKit {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

// The order list as the kit plays it, in the player's words: the count's
// low 8 bits (at most the 128 entries there are), every entry with the top
// bit set left out (the player's skip marker keeps the positions that
// position jumps count), and after the last order back to order 0 (the
// player would end at 0xFF and loop to its restart position).
void PutOrders(uint8_t* song) {
  constexpr uint8_t kPlayerSkip = 0xFE;
  constexpr size_t kEntries = ModuleRecord::kSongBytes - 64;  // bytes 64-191
  const size_t count = std::min<size_t>(song[36], kEntries);
  for (size_t o = 0; o < count; ++o)
    if (song[64 + o] & 0x80) song[64 + o] = kPlayerSkip;
  song[36] = uint8_t(count);
  song[37] = 0;
  song[34] = song[35] = 0;  // the restart position
}

}  // namespace

std::vector<uint8_t> ModuleBytes(const ModuleRecord& module, Driver& driver, const MusicVoices& voices) {
  std::vector<uint8_t> out;
  auto tag = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
  };
  tag("RIFF");
  Put32(out, 0);
  tag("DSMF");
  size_t instruments = 0, patterns = 0;
  while (instruments < ModuleRecord::kInstruments && module.instruments[instruments]) ++instruments;
  while (patterns < ModuleRecord::kPatterns && module.patterns[patterns]) ++patterns;
  tag("SONG");
  Put32(out, ModuleRecord::kSongBytes);
  const size_t song = out.size();
  out.insert(out.end(), module.song, module.song + ModuleRecord::kSongBytes);
  // The player relies on the counts matching the chunks that follow.
  out[song + 38] = uint8_t(instruments);
  out[song + 39] = 0;
  out[song + 40] = uint8_t(patterns);
  out[song + 41] = uint8_t(patterns >> 8);
  PutOrders(out.data() + song);
  // The player drops what the patterns hold for channels past its count.
  out[song + 42] = uint8_t(voices.voices);
  out[song + 43] = uint8_t(voices.voices >> 8);
  out[song + 45] = voices.masterVolume;
  for (size_t i = 0; i < instruments; ++i) {
    const SampleRecord& s = *module.instruments[i];
    const uint32_t length = s.dataAddress ? (s.Length() & 0xFFFF) : 0;
    tag("INST");
    Put32(out, uint32_t(SampleRecord::kHeaderBytes + length));
    const size_t at = out.size();
    out.insert(out.end(), s.header, s.header + SampleRecord::kHeaderBytes);
    const uint16_t flags = uint16_t((s.Flags() & kSampleLooped) | kSampleSigned);
    out[at + 13] = uint8_t(flags);
    out[at + 14] = uint8_t(flags >> 8);
    for (size_t b = 16; b < 20; ++b) out[at + b] = uint8_t(length >> (8 * (b - 16)));
    for (size_t b = 28; b < 32; ++b) out[at + b] = 0;
    out[at + 34] = out[at + 35] = 0;
    out.resize(out.size() + length, 0);
    if (length && !driver.ReadBack(s, out.data() + out.size() - length, length))
      std::fill(out.end() - length, out.end(), uint8_t(0));
  }
  for (size_t p = 0; p < patterns; ++p) {
    const uint8_t* block = module.patterns[p];
    const uint16_t length = uint16_t(block[0] | block[1] << 8);
    tag("PATT");
    Put32(out, length);
    out.insert(out.end(), block, block + length);
  }
  const uint32_t form = uint32_t(out.size() - 8);
  for (size_t b = 0; b < 4; ++b) out[4 + b] = uint8_t(form >> (8 * b));
  return out;
}

}  // namespace qb::SoundKit
