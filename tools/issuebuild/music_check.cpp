// music_build check: duration, level, silence and clipping of a module as
// libopenmpt plays it.
#include "tools/issuebuild/music_check.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace music {

namespace {

constexpr int kRate = 44100;
constexpr int kViewerVoices = 4;  // what the sound kit's SetVoices allows

double Db(double v) { return v > 0 ? 20 * std::log10(v) : -999.0; }

bool WriteWav(const std::string& path, const std::vector<float>& frames) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(char((v >> (8 * i)) & 0xFF)); };
  auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out.put(char((v >> (8 * i)) & 0xFF)); };
  const uint32_t bytes = uint32_t(frames.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float f : frames) {
    const long v = std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
    u16(uint32_t(uint16_t(int16_t(v))));
  }
  return bool(out);
}

}  // namespace

int CheckModule(const std::string& path, const std::string& wav) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s:0: cannot be read\n", path.c_str());
    return 1;
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Played as the viewer plays it: after the last order back to order 0,
  // whatever restart position the song header gives.
  if (bytes.size() >= 20 + 36 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "DSMFSONG") == 0)
    bytes[20 + 34] = bytes[20 + 35] = '\0';
  std::ostringstream log;
  try {
    openmpt::module probe(bytes.data(), bytes.size(), log);
    (void)probe;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s:0: libopenmpt does not load it: %s\n", path.c_str(), e.what());
    return 1;
  }
  openmpt::module m(bytes.data(), bytes.size(), log);
  const double duration = m.get_duration_seconds();
  m.set_repeat_count(1);  // one pass and the next, to hear the way back

  std::vector<float> frames;  // interleaved stereo
  const size_t pass = size_t(duration * kRate);
  const size_t limit = pass + size_t(5.0 * kRate);  // the next pass's first seconds
  // Where the second pass starts is where the piece loops to.
  std::vector<float> l(256), r(256);
  int loopOrder = -1, loopRow = -1;
  // The power of each order entry of the first pass: a section's level.
  std::vector<double> orderPower(size_t(std::max(m.get_num_orders(), 1)), 0.0);
  std::vector<size_t> orderFrames(orderPower.size(), 0);
  while (frames.size() / 2 < limit) {
    const int order = m.get_current_order();
    const size_t n = m.read(kRate, l.size(), l.data(), r.data());
    if (n == 0) break;
    const bool firstPass = frames.size() / 2 < pass;
    for (size_t i = 0; i < n; ++i) {
      frames.push_back(l[i]);
      frames.push_back(r[i]);
      if (firstPass && order >= 0 && size_t(order) < orderPower.size()) {
        orderPower[size_t(order)] += double(l[i]) * l[i] + double(r[i]) * r[i];
        ++orderFrames[size_t(order)];
      }
    }
    // A millisecond into the next pass: clear of the last row's end.
    if (loopOrder < 0 && frames.size() / 2 > pass + kRate / 1000) {
      loopOrder = m.get_current_order();
      loopRow = m.get_current_row();
    }
  }
  const size_t rendered = frames.size() / 2;
  const size_t onePass = std::min(pass, rendered);

  double peak = 0, sum = 0;
  size_t clipped = 0;
  for (size_t i = 0; i < onePass * 2; ++i) {
    const double v = std::abs(double(frames[i]));
    peak = std::max(peak, v);
    sum += v * v;
    if (v > 1.0) ++clipped;
  }
  const double rms = onePass ? std::sqrt(sum / double(onePass * 2)) : 0.0;

  // Silence: 50 ms windows whose RMS is below -60 dBFS, counted between the
  // first and the last sounding window of the whole render (so a gap at the
  // loop's seam counts too).
  const size_t window = kRate / 20;
  std::vector<bool> silent;
  for (size_t w = 0; w + window <= rendered; w += window) {
    double s = 0;
    for (size_t i = w * 2; i < (w + window) * 2; ++i) s += double(frames[i]) * frames[i];
    silent.push_back(std::sqrt(s / double(window * 2)) < 0.001);
  }
  size_t first = 0, last = silent.size();
  while (first < silent.size() && silent[first]) ++first;
  while (last > first && silent[last - 1]) --last;
  size_t longest = 0, longestAt = 0, run = 0;
  for (size_t w = first; w < last; ++w) {
    run = silent[w] ? run + 1 : 0;
    if (run > longest) {
      longest = run;
      longestAt = w + 1 - run;
    }
  }

  std::printf("module: %s (%zu bytes) \"%s\", %d channels, %d samples, %d patterns, %d orders\n", path.c_str(),
              bytes.size(), m.get_metadata("title").c_str(), m.get_num_channels(), m.get_num_samples(),
              m.get_num_patterns(), m.get_num_orders());
  if (m.get_num_channels() > kViewerVoices)
    std::printf("voices: the viewer plays channels 1 to %d only; this render has them all\n", kViewerVoices);
  std::printf("duration: %.2f s\n", duration);
  std::printf("peak: %.2f dBFS\n", Db(peak));
  std::printf("rms: %.2f dBFS\n", Db(rms));
  std::printf("leading silence: %.2f s\n", double(first * window) / kRate);
  if (longest)
    std::printf("longest silence: %.2f s at %.2f s\n", double(longest * window) / kRate, double(longestAt * window) / kRate);
  else
    std::printf("longest silence: 0.00 s\n");
  std::printf("clipped samples: %zu\n", clipped);
  if (loopOrder >= 0)
    std::printf("loops: yes, back to order %d row %d\n", loopOrder, loopRow);
  else
    std::printf("loops: no\n");
  // Sections: each order entry's level, and how far the quietest one after
  // the first falls below the full sections (the power mean of the loudest
  // half of the entries).
  std::vector<double> level;
  std::vector<size_t> levelOrder;
  std::printf("sections (order: pattern, seconds, rms dBFS):\n");
  for (size_t o = 0; o < orderPower.size(); ++o) {
    if (!orderFrames[o]) continue;
    const double power = orderPower[o] / double(orderFrames[o] * 2);
    level.push_back(power);
    levelOrder.push_back(o);
    std::printf("  %2zu: %3d %6.2f s %7.2f\n", o, m.get_order_pattern(int(o)), double(orderFrames[o]) / kRate,
                Db(std::sqrt(power)));
  }
  if (level.size() >= 3) {
    std::vector<double> sorted = level;
    std::sort(sorted.rbegin(), sorted.rend());
    double full = 0;
    const size_t half = (sorted.size() + 1) / 2;
    for (size_t i = 0; i < half; ++i) full += sorted[i];
    full /= double(half);
    size_t quietest = 1;
    for (size_t i = 1; i < level.size(); ++i)
      if (level[i] < level[quietest]) quietest = i;
    std::printf("breakdown: order %zu, %.2f dB below the full sections (%.2f dBFS)\n", levelOrder[quietest],
                10 * std::log10(full / std::max(level[quietest], 1e-12)), Db(std::sqrt(full)));
  }
  if (!wav.empty()) {
    frames.resize(onePass * 2);
    if (!WriteWav(wav, frames)) {
      std::fprintf(stderr, "%s:0: cannot be written\n", wav.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace music
