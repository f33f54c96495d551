// Build step and workbench for the music modules.
//
//   music_build score FILE.score OUT.dsm      compile a score into a RIFF DSMF module
//   music_build check FILE.dsm [--wav OUT.wav]
//                                             render with libopenmpt and measure it
//   music_build instrument FILE.score NAME OUT.wav [--seconds S]
//                                             one instrument's sample as the module
//                                             plays it at C-4 (a looped one held S s)
//
// The score format is described in issue/music/README.md. Every error names
// the file and line it comes from; nothing is written on an error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/issuebuild/music_check.h"
#include "tools/issuebuild/music_dsmf.h"
#include "tools/issuebuild/music_score.h"
#include "tools/issuebuild/music_synth.h"

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fprintf(stderr,
               "usage: music_build score FILE.score OUT.dsm\n"
               "       music_build check FILE.dsm [--wav OUT.wav]\n"
               "       music_build instrument FILE.score NAME OUT.wav [--seconds S]\n");
  return 2;
}

// Written beside the target and renamed over it, so a failed run leaves the
// old file as it was.
bool WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
      std::fprintf(stderr, "%s:0: cannot be written\n", path.c_str());
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    std::fprintf(stderr, "%s:0: cannot be written: %s\n", path.c_str(), ec.message().c_str());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The instrument a definition's "layer" key names (the parser has checked
// that it exists), or nullptr.
const music::InstrumentDef* LayerOf(const music::Score& score, const music::InstrumentDef& def) {
  if (!def.layer) return nullptr;
  for (const auto& other : score.instruments)
    if (other.name == *def.layer) return &other;
  return nullptr;
}

int Compile(const std::string& scorePath, const std::string& outPath) {
  const music::Score score = music::ReadScore(scorePath);
  std::vector<music::SynthSample> samples;
  size_t sampleBytes = 0;
  for (const auto& def : score.instruments) {
    samples.push_back(music::Synthesize(def, score.file, LayerOf(score, def)));
    sampleBytes += samples.back().data.size();
  }
  const std::string module = music::WriteModule(score, samples);
  if (!WriteFile(outPath, module)) return 1;
  std::printf("%s: %zu bytes (%zu instruments, %zu bytes of samples; %zu orders)\n", outPath.c_str(), module.size(),
              samples.size(), sampleBytes, score.order.size());
  return 0;
}

std::string Wav8(const music::SynthSample& s, double seconds) {
  std::vector<int8_t> data = s.data;
  if (s.loop && s.loopEnd > s.loopStart) {
    const size_t want = size_t(seconds * s.rate);
    while (data.size() < want) data.push_back(data[s.loopStart + (data.size() - s.loopEnd) % (s.loopEnd - s.loopStart)]);
  }
  std::string out = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); };
  auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) out += char((v >> (8 * i)) & 0xFF); };
  u32(uint32_t(36 + data.size()));
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(s.rate);
  u32(s.rate);
  u16(1);
  u16(8);
  out += "data";
  u32(uint32_t(data.size()));
  for (int8_t v : data) out += char(uint8_t(v) ^ 0x80);  // WAVE 8-bit is unsigned
  return out;
}

int Instrument(const std::string& scorePath, const std::string& name, const std::string& outPath, double seconds) {
  const music::Score score = music::ReadScore(scorePath);
  for (const auto& def : score.instruments) {
    if (def.name != name) continue;
    const music::SynthSample s = music::Synthesize(def, score.file, LayerOf(score, def));
    if (!WriteFile(outPath, Wav8(s, seconds))) return 1;
    std::printf("%s: %zu bytes at %u Hz%s\n", name.c_str(), s.data.size(), unsigned(s.rate),
                s.loop ? (", loop " + std::to_string(s.loopStart) + ".." + std::to_string(s.loopEnd)).c_str() : "");
    return 0;
  }
  std::fprintf(stderr, "%s:0: no instrument '%s'\n", scorePath.c_str(), name.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "score" && argc == 4) return Compile(argv[2], argv[3]);
    if (command == "check" && (argc == 3 || (argc == 5 && !std::strcmp(argv[3], "--wav"))))
      return music::CheckModule(argv[2], argc == 5 ? argv[4] : "");
    if (command == "instrument" && (argc == 5 || (argc == 7 && !std::strcmp(argv[5], "--seconds")))) {
      double seconds = 2.0;
      if (argc == 7) {
        char* end = nullptr;
        seconds = std::strtod(argv[6], &end);
        if (*end || !(seconds > 0 && seconds <= 60)) return Usage();
      }
      return Instrument(argv[2], argv[3], argv[4], seconds);
    }
  } catch (const music::ScoreError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return Usage();
}
