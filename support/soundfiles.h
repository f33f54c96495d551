// Small RIFF DSMF modules and WAVE samples written in the tests, and the
// measures the sound tests take of captured audio.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

inline std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

inline std::string Chunk(const std::string& id, const std::string& payload) {
  return id + Le32(uint32_t(payload.size())) + payload;
}

// "RIFF", the form size (4 plus the chunks, unless given), "DSMF", chunks.
inline std::string DsmfForm(const std::string& chunks, int64_t formSize = -1) {
  return "RIFF" + Le32(formSize >= 0 ? uint32_t(formSize) : uint32_t(4 + chunks.size())) + "DSMF" + chunks;
}

struct Song {
  uint16_t orders = 1;
  uint16_t samples = 1;
  uint16_t patterns = 1;
  uint16_t channels = 1;
  uint8_t masterVolume = 0x80;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint16_t restart = 0;           // bytes 34-35
  std::vector<uint8_t> orderList;  // unless given: pattern 0 for each order, 0xFF after
  std::string Payload() const {
    std::string s(192, '\0');
    s.replace(0, 9, "test song");
    s.replace(34, 2, Le16(restart));
    s.replace(36, 2, Le16(orders));
    s.replace(38, 2, Le16(samples));
    s.replace(40, 2, Le16(patterns));
    s.replace(42, 2, Le16(channels));
    s[45] = char(masterVolume);
    s[46] = char(speed);
    s[47] = char(tempo);
    for (int c = 0; c < 16; ++c) s[48 + c] = 0x40;
    for (int o = 0; o < 128; ++o) s[64 + o] = o < orders ? char(0) : char(0xFF);
    for (size_t o = 0; o < orderList.size() && o < 128; ++o) s[64 + o] = char(orderList[o]);
    return s;
  }
};

struct Instrument {
  std::string data;
  uint16_t flags = 0x02 | 0x01;  // signed, looped
  uint8_t volume = 64;
  uint32_t loopStart = 0;
  int64_t loopEnd = -1;  // the whole sample
  uint16_t rate = 8363;
  uint16_t period = 0;   // what a cue of it plays at (the file's own bytes 34-35)
  int64_t length = -1;   // the data's size
  std::string Payload() const {
    std::string h(64, '\0');
    h.replace(0, 8, "test.raw");
    h.replace(13, 2, Le16(flags));
    h[15] = char(volume);
    h.replace(16, 4, Le32(uint32_t(length >= 0 ? length : int64_t(data.size()))));
    h.replace(20, 4, Le32(loopStart));
    h.replace(24, 4, Le32(uint32_t(loopEnd >= 0 ? loopEnd : int64_t(data.size()))));
    h.replace(28, 4, Le32(0xDEADBEEF));  // the file's data address is never used
    h.replace(32, 2, Le16(rate));
    h.replace(34, 2, Le16(period));
    return h + data;
  }
};

// One pattern of 64 rows; row 0 plays `note` with instrument 1 on each of
// `channels` channels from `firstChannel` on, the rest is empty but for a
// position jump to order `jumpTo` on the last row, when given.
inline std::string Pattern(int channels = 1, uint8_t note = 49, int firstChannel = 0, int jumpTo = -1) {
  std::string rows;
  for (int c = firstChannel; c < firstChannel + channels; ++c) rows += std::string{char(0xC0 | c), char(note), char(1)};
  rows += '\0';
  rows += std::string(62, '\0');
  if (jumpTo >= 0) rows += std::string{char(0x10), char(0x0B), char(jumpTo)};
  rows += '\0';
  return Le16(uint32_t(2 + rows.size())) + rows;
}

inline std::string Square(size_t length, size_t period, int amplitude = 100) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) s[i] = char((i % period) < period / 2 ? amplitude : -amplitude);
  return s;
}

inline std::string Noise(size_t length, uint32_t seed = 12345) {
  std::string s(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(int((seed >> 16) & 0xFF) - 128);
  }
  return s;
}

// A module that holds one looped instrument sounding from the first row on.
inline std::string PlayingModule(const std::string& sampleData, uint8_t note = 49, uint16_t rate = 8363,
                                 int channels = 1) {
  Song song;
  song.channels = uint16_t(channels);
  Instrument inst;
  inst.data = sampleData;
  inst.rate = rate;
  return DsmfForm(Chunk("SONG", song.Payload()) + Chunk("INST", inst.Payload()) +
                  Chunk("PATT", Pattern(channels, note)));
}

struct Wave {
  uint32_t rate = 22050;
  uint16_t channels = 1;
  uint16_t bits = 8;
  uint16_t tag = 1;
  uint32_t fmtSize = 16;
  std::string data;
  int64_t dataSize = -1;  // data's size unless given
  std::string Bytes() const {
    std::string fmt = Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
                      Le16(channels * bits / 8) + Le16(bits);
    fmt.resize(fmtSize, '\0');
    const std::string body = "WAVE" + ("fmt " + Le32(fmtSize) + fmt) + "data" +
                             Le32(uint32_t(dataSize >= 0 ? dataSize : int64_t(data.size()))) + data;
    return "RIFF" + Le32(uint32_t(body.size())) + body;
  }
};

// Root mean square of a stretch of captured stereo, frames [from, to).
inline double Rms(const std::vector<int16_t>& stereo, size_t from, size_t to) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = from; f < to && f * 2 + 1 < stereo.size(); ++f, n += 2)
    sum += double(stereo[f * 2]) * stereo[f * 2] + double(stereo[f * 2 + 1]) * stereo[f * 2 + 1];
  return n ? std::sqrt(sum / double(n)) : 0;
}

// Share of the energy of the left channel above `hz`, over 2^k frames from
// `from` (Hann window, 44100 Hz).
inline double EnergyAbove(const std::vector<int16_t>& stereo, size_t from, int log2Frames, double hz) {
  const size_t n = size_t(1) << log2Frames;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    const size_t f = from + i;
    a[i] = f * 2 < stereo.size() ? w * stereo[f * 2] : 0.0;
  }
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal, then butterflies
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  double total = 0, above = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    const double e = std::norm(a[k]);
    total += e;
    if (double(k) * 44100.0 / double(n) > hz) above += e;
  }
  return total > 0 ? above / total : 0;
}

}  // namespace soundtest
