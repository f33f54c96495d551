// Module writer. All numbers little-endian.
#include "tools/issuebuild/music_dsmf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace music {

namespace {

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 goes out as the bytes 78 56 34 12.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// Appends exactly 'size' bytes: longer text is cut, shorter text is filled with zeros. Text that
// fills the field has no zero after it.
void PutText(std::string& s, const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  s += field;
}
void Chunk(std::string& out, const char* id, const std::string& payload) {
  out.append(id, 4);
  Put32(out, uint32_t(payload.size()));
  out += payload;  // never a pad byte, even after an odd size
}

}  // namespace

// Each filled cell becomes a flag byte, with the channel in its low bits, then only the fields the
// flag announces, in the order tested here. A zero byte closes each row. Note 49 with instrument 3
// in channel 2 gives C2 31 03.
std::string EncodePattern(const Pattern& pattern, int channels) {
  std::string body;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < channels; ++c) {
      const Cell& cell = pattern.rows[size_t(r)][size_t(c)];
      if (cell.Empty()) continue;  // an entry without data would end the row
      uint8_t flag = uint8_t(c);
      if (cell.note) flag |= 0x80;
      if (cell.instrument) flag |= 0x40;
      if (cell.hasVolume) flag |= 0x20;
      if (cell.hasEffect) flag |= 0x10;
      body += char(flag);
      if (cell.note) body += char(cell.note);
      if (cell.instrument) body += char(cell.instrument);
      if (cell.hasVolume) body += char(cell.volume);
      if (cell.hasEffect) {
        body += char(cell.command);
        body += char(cell.parameter);
      }
    }
    body += '\0';
  }
  std::string out;
  Put16(out, uint32_t(body.size() + 2));  // the length counts itself
  return out + body;
}

std::string WriteModule(const Score& score, const std::vector<SynthSample>& samples) {
  // Patterns the order list uses, numbered in definition order.
  std::vector<int> number(score.patterns.size(), -1);
  std::vector<int> used;
  // 0 only marks a pattern as used here; the next loop replaces the mark with the final number.
  // With patterns A, B, C and the order C A C, A becomes 0, C becomes 1, B stays -1, and the order
  // bytes are 1 0 1.
  for (int p : score.order) number[size_t(p)] = 0;
  for (size_t p = 0; p < score.patterns.size(); ++p)
    if (number[p] == 0) {
      number[p] = int(used.size());
      used.push_back(int(p));
    }

  std::string song;
  PutText(song, score.song, 28);
  Put16(song, 0);  // version
  Put16(song, 0);  // flags
  Put16(song, 0);  // order position
  Put16(song, 0);  // restart position: none, the music goes back to order 0
  Put16(song, uint32_t(score.order.size()));
  Put16(song, uint32_t(samples.size()));
  Put16(song, uint32_t(used.size()));
  Put16(song, uint32_t(score.channels));
  song += char(score.globalVolume);
  song += char(score.masterVolume);
  song += char(score.speed);
  song += char(score.tempo);
  for (int c = 0; c < kMaxChannels; ++c) song += char(c < score.channels ? score.pan[size_t(c)] : 0x40);
  for (size_t o = 0; o < 128; ++o) song += char(o < score.order.size() ? number[size_t(score.order[o])] : 0xFF);
  // 28 name bytes, eight 16-bit words, 4 single bytes, 16 pans and 128 orders make 192.
  if (song.size() != 192) throw std::logic_error("SONG payload is not 192 bytes");

  std::string chunks;
  Chunk(chunks, "SONG", song);
  for (size_t i = 0; i < samples.size(); ++i) {
    const SynthSample& s = samples[i];
    // Samples and instruments pair up by index, so 'samples' must not be longer than the
    // instrument list.
    const InstrumentDef& def = score.instruments[i];
    std::string inst;
    // Cut to 12 so that the 13th byte stays zero and ends the name.
    PutText(inst, def.name.substr(0, 12), 13);
    Put16(inst, s.loop ? 0x03 : 0x02);  // bit 0 loop, bit 1 signed
    inst += char(def.volume);
    Put32(inst, uint32_t(s.data.size()));
    Put32(inst, s.loop ? s.loopStart : 0);
    Put32(inst, s.loop ? s.loopEnd : 0);
    Put32(inst, 0);  // data address at run time
    Put16(inst, s.rate);
    Put16(inst, 0);  // read as the rate's high half by some players
    PutText(inst, def.sampleName, 28);
    inst.append(reinterpret_cast<const char*>(s.data.data()), s.data.size());
    Chunk(chunks, "INST", inst);
  }
  for (int p : used) Chunk(chunks, "PATT", EncodePattern(score.patterns[size_t(p)], score.channels));

  std::string out = "RIFF";
  // The size counts the "DSMF" tag and the chunks, but not "RIFF" or the size field itself.
  Put32(out, uint32_t(4 + chunks.size()));
  out += "DSMF";
  return out + chunks;
}

}  // namespace music
