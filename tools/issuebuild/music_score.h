// The text score of a music module, as parsed from a .score file (the format
// is described in issue/music/README.md). Parsing checks everything it can
// so that a compiled score is a valid module: an error names file and line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace music {

// "file:line: message", as every error of the tool reads.
class ScoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One instrument's generator settings; a key not written stays unset and the
// generator uses its kind's default.
struct InstrumentDef {
  std::string name;        // identifier used in patterns
  std::string sampleName;  // <= 28 characters
  std::string kind;
  int line = 0;
  double length = 0;  // seconds
  int rate = 16000;
  int volume = 64;
  double level = 0.9;
  std::optional<bool> loop;
  std::optional<double> attack, decay, sustain, cutoff, resonance, detune, tune, pitch, drive;
  std::optional<double> width, ratio, index, damping, envamount, tone, snappy;
  std::optional<int> voices;
  std::optional<uint32_t> seed;
  std::optional<std::string> drawbars;
  // Movement of the tone: vibrato (rate in Hz, depth in cents, onset delay
  // in seconds), a pitch envelope (semitones off at the start, gliding
  // home), a filter envelope (how far the cutoff opens at the start, falling
  // back), and the choir's vowels in the order it sings them.
  std::optional<double> vibrato, vibdepth, vibdelay, pitchenv, pitchdecay, filterenv, filterdecay;
  std::optional<std::string> vowels;
  // Another instrument mixed into this one's sample, and how loud.
  std::optional<std::string> layer;
  std::optional<double> layergain;
  int layerLine = 0;
};

// One cell of a pattern; zero means "not written" for note, instrument and
// volume, as in the module file.
struct Cell {
  uint8_t note = 0;        // 1..96
  uint8_t instrument = 0;  // 1-based
  bool hasVolume = false;
  uint8_t volume = 0;
  bool hasEffect = false;
  uint8_t command = 0, parameter = 0;
  bool Empty() const { return !note && !instrument && !hasVolume && !hasEffect; }
};

constexpr int kRows = 64;
constexpr int kMaxChannels = 16;

struct Pattern {
  std::string name;
  int line = 0;
  // Per channel, the percentage its volumes are played at ("scale"): 100
  // leaves the pattern as written.
  std::array<int, kMaxChannels> scale = [] {
    std::array<int, kMaxChannels> all{};
    all.fill(100);
    return all;
  }();
  std::array<std::array<Cell, kMaxChannels>, kRows> rows{};
};

struct Score {
  std::string file;  // as named in errors
  std::string song;
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  std::array<uint8_t, kMaxChannels> pan{};
  int globalVolume = 0;
  int masterVolume = 0x80;
  std::vector<InstrumentDef> instruments;
  std::vector<Pattern> patterns;  // in definition order
  std::vector<int> order;         // indexes into patterns
};

// Parse a score's text; `file` is the name errors use. Throws ScoreError.
Score ParseScore(const std::string& text, const std::string& file);
Score ReadScore(const std::string& path);

}  // namespace music
