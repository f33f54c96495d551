// hsc_build: compiles an FM score (issue/music/fm/*.fmscore, the format is
// described at the top of song.fmscore) into an HSC-Tracker song, written
// as a C++ source defining qb::embeddedSong / qb::embeddedSongSize and,
// optionally, as the raw .hsc file that qbtool fm plays.
//
//   hsc_build SCORE --cpp OUT.cpp [--hsc OUT.hsc]
//
// Nothing is written when the score has an error; the message names the
// line. Only the standard library is used, so the sound library that
// compiles the output depends on nothing heavier than this.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The song image is three runs of bytes: 128 instrument records of 12 bytes (1536), the 51-byte
// order list, then 1152 bytes for each pattern. A one-pattern song is therefore 1536 + 51 + 1152 =
// 2739 bytes. Song() computes its offsets from these constants.
constexpr int kInstruments = 128;
constexpr int kInstrumentBytes = 12;
constexpr int kOrderBytes = 51;
constexpr int kRows = 64;
constexpr int kChannels = 9;
constexpr int kPatternBytes = kRows * kChannels * 2;
// The player reads patterns 0-24 only.
constexpr int kMaxPatterns = 25;
// Counts repeats as well as phrases: "@A*4" goes one level down for the repeat and another for the
// phrase, before the tokens of A are reached.
constexpr int kMaxPhraseDepth = 16;
constexpr int kMaxRepeat = 64;
// Lies above the highest note byte, 96 for C8, and below 0x80, which marks an instrument change,
// so the three kinds of cell cannot collide.
constexpr uint8_t kKeyOff = 0x7F;
constexpr uint8_t kEndOfOrders = 0xFF;

// A line of 0 means the error concerns the score as a whole; main then prints it without a line
// number.
struct Error {
  int line;
  std::string message;
};

// The optional fields have no default: an unset one differs from an explicit 0, and Finish()
// rejects it. The remaining fields may be left out of the score. "given" records that the
// operator's line was seen, which catches both a repeated and a missing operator.
struct Operator {
  std::optional<int> mult, level, attack, decay, sustain, release;
  int wave = 0, ksl = 0;
  bool tremolo = false, vibrato = false, sustained = true, ksr = false;
  bool given = false;
};

struct Instrument {
  int line = 0;
  std::string name;
  bool additive = false;
  int feedback = 0, finetune = 0;
  Operator modulator, carrier;
};

// The default cell, two zero bytes, is the "." token: no note and no effect.
struct Cell {
  uint8_t note = 0, effect = 0;
};

// Each channel's rows grow as its lines are read. By the end a channel holds either no rows, which
// leaves it blank for the whole pattern, or exactly 64.
struct Pattern {
  int line = 0;
  std::vector<Cell> rows[kChannels];
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Accepts decimal digits only, so no sign or spaces. The four-character limit keeps v at 9999 or
// less, which rules out overflow. On failure the caller's value is left untouched, so a field
// keeps its default.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// Exactly two digits are required, in either case: "A1" gives 161, while "1" and "0A1" are
// refused.
bool ParseHexByte(const std::string& text, int& value) {
  if (text.size() != 2) return false;
  int v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + d;
  }
  value = v;
  return true;
}

bool ParseFlag(const std::string& text, bool& value) {
  if (text == "yes" || text == "on") value = true;
  else if (text == "no" || text == "off") value = false;
  else return false;
  return true;
}

// A note name, C-1 style octaves as in scientific pitch (A4 = 440 Hz), to
// the player's note byte. The player's table starts each block at C sharp:
// note byte 1 + 12 * block + k plays table entry k (C#, D, ... C) of block.
std::optional<uint8_t> NoteByte(const std::string& text) {
  static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.size() < 2 || text.size() > 3) return std::nullopt;
  const char letter = text[0];
  if (letter < 'A' || letter > 'G') return std::nullopt;
  // An accidental may push this outside 0-11, and the sum below carries it into the next octave:
  // Cb4 becomes B3 and B#4 becomes C5.
  int semitone = kSemitone[letter - 'A'];
  size_t at = 1;
  if (text[at] == '#') {
    ++semitone;
    ++at;
  } else if (text[at] == 'b') {
    --semitone;
    ++at;
  }
  // Exactly one octave digit must remain. The length test comes first, so "C#", which has nothing
  // after the sharp, is refused before text[at] is examined.
  if (at + 1 != text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  // A4 gives 12 * 5 + 9 = 69, then index 56 and note byte 57, which is block 4, table entry 8. The
  // range check below admits C#0 (byte 1) to C8 (byte 96), so byte 0 stays free to mean no note.
  const int midi = 12 * (text[at] - '0' + 1) + semitone;
  const int index = midi - 13;  // C#0 is the lowest note
  if (index < 0 || index > 95) return std::nullopt;
  return uint8_t(1 + index);
}

// Reads a score line by line into maps and converts the result to the song image. Parse() runs
// once and must return true before Song() is called, because Song() dereferences operator fields
// that only the final checks prove to be set. Problems are collected rather than stopping at the
// first, so one run can report several.
class Score {
 public:
  bool Parse(std::istream& in);
  std::vector<uint8_t> Song() const;
  const std::vector<Error>& Errors() const { return errors_; }
  size_t PatternCount() const { return patterns_.size(); }
  size_t OrderCount() const { return order_.size(); }
  size_t InstrumentCount() const { return instruments_.size(); }

 private:
  enum class Block { kNone, kInstrument, kPhrase, kPattern };

  // Tags the message with the current line_. Because it returns void, handlers can write "return
  // Fail(...)" to record an error and drop the rest of the line.
  void Fail(const std::string& message) { errors_.push_back({line_, message}); }
  void TopLevel(const std::vector<std::string>& w);
  void InstrumentLine(const std::vector<std::string>& w);
  void OperatorFields(const std::vector<std::string>& w, Operator& op);
  void PatternLine(const std::vector<std::string>& w);
  bool Expand(const std::string& token, std::vector<Cell>& out, int depth);
  void Finish();

  int line_ = 0;
  Block block_ = Block::kNone;
  // Used only while block_ is kInstrument or kPattern, and set together with it.
  int current_ = -1;       // instrument or pattern number of the block
  std::string phrase_;     // name of the phrase block
  std::vector<int> order_;
  std::vector<std::string> channelNames_;
  std::map<int, Instrument> instruments_;
  std::map<std::string, int> instrumentNames_;
  // Tokens are kept unexpanded and resolved where a pattern uses them, so an error inside a phrase
  // is reported at the pattern line. A phrase may also mention one defined after it, provided both
  // come before that pattern.
  std::map<std::string, std::vector<std::string>> phrases_;
  std::map<int, Pattern> patterns_;
  std::vector<Error> errors_;
};

// The top-level words are tested before the block's own handler, so they end the open block
// wherever they appear and cannot serve as field or channel names there.
bool Score::Parse(std::istream& in) {
  for (std::string text; std::getline(in, text);) {
    ++line_;
    // A comment starts with a word that starts with '#' (C#4 is a note).
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
        text.erase(i);
        break;
      }
    const std::vector<std::string> w = Words(text);
    if (w.empty()) continue;
    static const char* const kTop[] = {"order", "channels", "instrument", "phrase", "pattern"};
    bool top = false;
    for (const char* k : kTop) top = top || w[0] == k;
    if (top) {
      TopLevel(w);
    } else if (block_ == Block::kInstrument) {
      InstrumentLine(w);
    } else if (block_ == Block::kPhrase) {
      // Appends, so a phrase may be spread over any number of lines.
      auto& tokens = phrases_[phrase_];
      tokens.insert(tokens.end(), w.begin(), w.end());
    } else if (block_ == Block::kPattern) {
      PatternLine(w);
    } else {
      Fail("\"" + w[0] + "\" outside any block");
    }
    // Reading stops once 21 errors have accumulated. One line can add several, so the final list
    // may be a little longer.
    if (errors_.size() > 20) break;
  }
  if (in.bad()) Fail("read error");
  Finish();
  return errors_.empty();
}

void Score::TopLevel(const std::vector<std::string>& w) {
  // Closing the old block first means that lines after a rejected header are reported as outside
  // any block instead of being added to the previous instrument, phrase or pattern.
  block_ = Block::kNone;
  const std::string& k = w[0];
  if (k == "order") {
    // Entries are appended, so several "order" lines join into one list. Whether the patterns
    // exist is checked in Finish(), which lets the order list stand above them.
    for (size_t i = 1; i < w.size(); ++i) {
      int p;
      if (!ParseInt(w[i], 0, kMaxPatterns - 1, p)) return Fail("order entry \"" + w[i] + "\" is not a pattern 0-24");
      order_.push_back(p);
    }
  } else if (k == "channels") {
    if (!channelNames_.empty()) return Fail("channels given twice");
    if (w.size() != kChannels + 1) return Fail("channels wants 9 names");
    for (size_t i = 1; i < w.size(); ++i) {
      int unused;
      // PatternLine() accepts either a name or a channel number, so a name such as "3" would be
      // ambiguous.
      if (ParseInt(w[i], 0, 99, unused)) return Fail("a channel name cannot be a number");
      for (const auto& n : channelNames_)
        if (n == w[i]) return Fail("channel name \"" + w[i] + "\" given twice");
      channelNames_.push_back(w[i]);
    }
  } else if (k == "instrument") {
    int n;
    if (w.size() != 3 || !ParseInt(w[1], 0, kInstruments - 1, n))
      return Fail("instrument wants a number 0-127 and a name");
    // Both duplicate checks come before the maps are touched, so a rejected header neither
    // replaces an earlier instrument nor takes over its name.
    if (instruments_.count(n)) return Fail("instrument " + w[1] + " defined twice");
    if (instrumentNames_.count(w[2])) return Fail("instrument name \"" + w[2] + "\" used twice");
    Instrument& ins = instruments_[n];
    ins.line = line_;
    ins.name = w[2];
    instrumentNames_[w[2]] = n;
    block_ = Block::kInstrument;
    current_ = n;
  } else if (k == "phrase") {
    if (w.size() != 2) return Fail("phrase wants one name");
    if (phrases_.count(w[1])) return Fail("phrase \"" + w[1] + "\" defined twice");
    // Indexing creates an empty entry, so a second definition is noticed even if this one has no
    // tokens, and Expand() can tell an empty phrase from an unknown one.
    phrases_[w[1]];
    phrase_ = w[1];
    block_ = Block::kPhrase;
  } else if (k == "pattern") {
    int n;
    if (w.size() < 2 || !ParseInt(w[1], 0, kMaxPatterns - 1, n)) return Fail("pattern wants a number 0-24");
    if (patterns_.count(n)) return Fail("pattern " + w[1] + " defined twice");
    patterns_[n].line = line_;
    block_ = Block::kPattern;
    current_ = n;
  }
}

void Score::InstrumentLine(const std::vector<std::string>& w) {
  Instrument& ins = instruments_[current_];
  const std::string& k = w[0];
  if (k == "modulator" || k == "carrier") {
    Operator& op = k == "modulator" ? ins.modulator : ins.carrier;
    if (op.given) return Fail(k + " given twice");
    // Set before the fields are parsed, so a faulty line still counts as present and a second line
    // for the same operator is reported as a repeat.
    op.given = true;
    OperatorFields(w, op);
    return;
  }
  if (w.size() != 2) return Fail("\"" + k + "\" wants one value");
  if (k == "connection") {
    if (w[1] == "fm") ins.additive = false;
    else if (w[1] == "additive") ins.additive = true;
    else Fail("connection is fm or additive");
  } else if (k == "feedback") {
    if (!ParseInt(w[1], 0, 7, ins.feedback)) Fail("feedback is 0-7");
  } else if (k == "finetune") {
    if (!ParseInt(w[1], 0, 15, ins.finetune)) Fail("finetune is 0-15");
  } else {
    Fail("unknown instrument field \"" + k + "\"");
  }
}

void Score::OperatorFields(const std::vector<std::string>& w, Operator& op) {
  // The operator's own name is w[0], so complete pairs make the word count odd: "carrier mult 1
  // level 0" has five words.
  if (w.size() % 2 != 1) return Fail("operator fields come as name value pairs");
  for (size_t i = 1; i + 1 < w.size(); i += 2) {
    const std::string &k = w[i], &v = w[i + 1];
    // The lambda's return leaves only the lambda, so the loop goes on and one line can report
    // several bad fields. If a field is repeated, the last valid value wins.
    auto number = [&](std::optional<int>& field, int high) {
      int x;
      if (!ParseInt(v, 0, high, x)) return Fail(k + " is 0-" + std::to_string(high));
      field = x;
    };
    auto flag = [&](bool& field) {
      if (!ParseFlag(v, field)) Fail(k + " is yes or no");
    };
    if (k == "mult") number(op.mult, 15);
    else if (k == "level") number(op.level, 63);
    else if (k == "attack") number(op.attack, 15);
    else if (k == "decay") number(op.decay, 15);
    else if (k == "sustain") number(op.sustain, 15);
    else if (k == "release") number(op.release, 15);
    else if (k == "wave") {
      if (!ParseInt(v, 0, 3, op.wave)) Fail("wave is 0-3");
    } else if (k == "ksl") {
      if (!ParseInt(v, 0, 3, op.ksl)) Fail("ksl is 0-3");
    } else if (k == "tremolo") flag(op.tremolo);
    else if (k == "vibrato") flag(op.vibrato);
    else if (k == "sustained") flag(op.sustained);
    else if (k == "ksr") flag(op.ksr);
    else Fail("unknown operator field \"" + k + "\"");
  }
}

void Score::PatternLine(const std::vector<std::string>& w) {
  int channel = -1;
  for (size_t i = 0; i < channelNames_.size(); ++i)
    if (channelNames_[i] == w[0]) channel = int(i);
  if (channel < 0 && !ParseInt(w[0], 0, kChannels - 1, channel))
    return Fail("\"" + w[0] + "\" is not a channel");
  // Rows continue from where the channel's previous line stopped, so 64 rows can be written as,
  // say, four lines of 16.
  std::vector<Cell>& rows = patterns_[current_].rows[channel];
  for (size_t i = 1; i < w.size(); ++i) {
    if (!Expand(w[i], rows, 0)) return;
    // Expand() returns as soon as the channel exceeds 64 rows and leaves the message to this
    // check. Since each step adds one cell, the vector never grows beyond 65, however large the
    // repeats are.
    if (rows.size() > kRows) return Fail("channel " + w[0] + " runs past row 63");
  }
}

// One token of a pattern or phrase line, appended as cells:
//   .  nothing      =  key off      C4 / F#3 / Bb5  a note
//   i:NAME or i:N   instrument change      @NAME  a phrase
//   any of the first three with /XX: effect byte XX (hex)
//   TOKEN*N  the token N times
bool Score::Expand(const std::string& token, std::vector<Cell>& out, int depth) {
  if (depth > kMaxPhraseDepth) {
    Fail("phrases nest too deep (one includes itself?)");
    return false;
  }
  // Splitting at the last star comes before the other forms, so a repeat can wrap any of them,
  // phrases included. "C4*4*2" becomes "C4*4" taken twice, eight rows in all.
  if (const size_t star = token.rfind('*'); star != std::string::npos) {
    int times;
    if (!ParseInt(token.substr(star + 1), 1, kMaxRepeat, times)) {
      Fail("bad repeat count in \"" + token + "\"");
      return false;
    }
    const std::string inner = token.substr(0, star);
    for (int t = 0; t < times; ++t) {
      if (!Expand(inner, out, depth + 1)) return false;
      if (out.size() > kRows) return true;  // the caller reports it
    }
    return true;
  }
  if (token.size() > 1 && token[0] == '@') {
    const auto it = phrases_.find(token.substr(1));
    if (it == phrases_.end()) {
      Fail("no phrase \"" + token.substr(1) + "\" (phrases are defined before use)");
      return false;
    }
    // Every token then adds a row, which bounds the work however phrases nest.
    if (it->second.empty()) {
      Fail("phrase \"" + it->first + "\" has no rows");
      return false;
    }
    for (const std::string& t : it->second) {
      if (!Expand(t, out, depth + 1)) return false;
      if (out.size() > kRows) return true;
    }
    return true;
  }
  if (token.rfind("i:", 0) == 0) {
    const std::string name = token.substr(2);
    int n;
    // Names are tried before numbers, so an instrument named "5" takes precedence over slot 5. A
    // name must already be defined when the pattern line is read.
    if (const auto it = instrumentNames_.find(name); it != instrumentNames_.end()) n = it->second;
    else if (!ParseInt(name, 0, kInstruments - 1, n)) {
      Fail("no instrument \"" + name + "\"");
      return false;
    }
    // Bit 7 of the first byte marks an instrument change and the second byte carries the number.
    // The change therefore occupies a row of its own, with no room for a note or an effect.
    out.push_back({0x80, uint8_t(n)});
    return true;
  }
  Cell cell;
  std::string note = token;
  // What precedes the slash is parsed as the note, so "C4/A1" sets both bytes and "./A1" sets only
  // the effect.
  if (const size_t slash = token.find('/'); slash != std::string::npos) {
    int effect;
    if (!ParseHexByte(token.substr(slash + 1), effect)) {
      Fail("bad effect in \"" + token + "\" (two hex digits after /)");
      return false;
    }
    cell.effect = uint8_t(effect);
    note = token.substr(0, slash);
  }
  if (note == "=") {
    cell.note = kKeyOff;
  } else if (note != ".") {
    const auto byte = NoteByte(note);
    if (!byte) {
      Fail("\"" + token + "\" is not a note C#0..C8, '.', '=', i:NAME or @PHRASE");
      return false;
    }
    cell.note = *byte;
  }
  out.push_back(cell);
  return true;
}

// Makes the checks that need the whole score, and runs only if the lines themselves were good, so
// that one bad line does not cause a string of follow-on errors. line_ is reused to point each
// message at the block concerned, or set to 0 for the score as a whole.
void Score::Finish() {
  if (!errors_.empty()) return;
  line_ = 0;
  if (patterns_.empty()) Fail("no patterns");
  int expect = 0;
  for (const auto& [n, p] : patterns_) {
    line_ = p.line;
    // The map iterates in ascending order, so a plain counter finds gaps. Song() relies on this:
    // it allocates by the number of patterns but places each one by its own number.
    if (n != expect++) Fail("patterns are numbered 0, 1, 2, ... without gaps");
    for (int c = 0; c < kChannels; ++c)
      if (!p.rows[c].empty() && p.rows[c].size() != kRows)
        Fail("pattern " + std::to_string(n) + " channel " + std::to_string(c) + " has " +
             std::to_string(p.rows[c].size()) + " rows, not 64");
  }
  line_ = 0;
  if (order_.empty()) Fail("no order list");
  // One of the 51 bytes is kept back so that the list always ends with at least one end marker.
  if (order_.size() > kOrderBytes - 1) Fail("more than 50 order entries");
  for (int p : order_)
    if (!patterns_.count(p)) Fail("the order list names pattern " + std::to_string(p) + ", which is not defined");
  for (const auto& [n, ins] : instruments_) {
    line_ = ins.line;
    for (const Operator* op : {&ins.modulator, &ins.carrier}) {
      const char* which = op == &ins.modulator ? "modulator" : "carrier";
      // A missing operator gets this message alone; its unset fields are not reported as well.
      if (!op->given) Fail(std::string("instrument ") + ins.name + " has no " + which);
      else if (!op->mult || !op->level || !op->attack || !op->decay || !op->sustain || !op->release)
        Fail(std::string("instrument ") + ins.name + " " + which +
             " needs mult, level, attack, decay, sustain and release");
    }
  }
}

// Packs four flags above the 4-bit multiplier: a sustained operator with mult 1 and no other flag
// gives 0x21. mult must be set.
uint8_t Characteristic(const Operator& op) {
  return uint8_t((op.tremolo ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) | (op.sustained ? 0x20 : 0) | (op.ksr ? 0x10 : 0) |
                 *op.mult);
}

// The player flips bit 7 of a level byte whose bit 6 is set as it loads the
// song, so the file holds the register value flipped the same way.
uint8_t LevelByte(const Operator& op) {
  // With ksl 1 and level 0 the register value is 0x40 and the stored byte 0xC0; the player's flip
  // restores 0x40. Bit 6 itself never changes, which is why the same flip undoes itself. With ksl
  // 0 or 2 the byte is stored as it is.
  const uint8_t reg = uint8_t(op.ksl << 6 | *op.level);
  return uint8_t(reg ^ ((reg & 0x40) << 1));
}

std::vector<uint8_t> Score::Song() const {
  // Everything starts at zero, so undefined instrument slots and channels without rows need no
  // further writing.
  std::vector<uint8_t> song(kInstruments * kInstrumentBytes + kOrderBytes + patterns_.size() * kPatternBytes, 0);
  for (const auto& [n, ins] : instruments_) {
    uint8_t* b = &song[size_t(n) * kInstrumentBytes];
    const Operator &m = ins.modulator, &c = ins.carrier;
    // In each pair of bytes the carrier comes before the modulator, the reverse of the order in
    // Instrument.
    b[0] = Characteristic(c);
    b[1] = Characteristic(m);
    b[2] = LevelByte(c);
    b[3] = LevelByte(m);
    // Two 4-bit values share a byte, the first in the high half: attack 15 with decay 2 gives
    // 0xF2.
    b[4] = uint8_t(*c.attack << 4 | *c.decay);
    b[5] = uint8_t(*m.attack << 4 | *m.decay);
    b[6] = uint8_t(*c.sustain << 4 | *c.release);
    b[7] = uint8_t(*m.sustain << 4 | *m.release);
    b[8] = uint8_t(ins.feedback << 1 | (ins.additive ? 1 : 0));
    b[9] = uint8_t(c.wave);
    b[10] = uint8_t(m.wave);
    b[11] = uint8_t(ins.finetune << 4);
  }
  uint8_t* order = &song[kInstruments * kInstrumentBytes];
  // Unused places are filled with the end marker, so three orders are followed by 48 bytes of
  // 0xFF.
  for (int i = 0; i < kOrderBytes; ++i) order[i] = i < int(order_.size()) ? uint8_t(order_[size_t(i)]) : kEndOfOrders;
  uint8_t* cells = order + kOrderBytes;
  for (const auto& [n, p] : patterns_)
    for (int c = 0; c < kChannels; ++c)
      for (size_t r = 0; r < p.rows[c].size(); ++r) {
        // Cells run channel by channel within a row, then row by row. Pattern 1, row 2, channel 3
        // lies at 1152 + 2 * 18 + 3 * 2 = 1194 bytes into the pattern area.
        uint8_t* cell = cells + size_t(n) * kPatternBytes + r * kChannels * 2 + size_t(c) * 2;
        cell[0] = p.rows[c][r].note;
        cell[1] = p.rows[c][r].effect;
      }
  return song;
}

std::string CppSource(const std::vector<uint8_t>& song, const std::string& scoreName) {
  std::string s;
  s += "// Generated by hsc_build from " + scoreName + ": edit the score, not this file.\n";
  // A const at namespace scope has internal linkage in C++ unless it was declared extern earlier,
  // so the generated include has to stay ahead of the definitions.
  s += "#include \"sound/adlib.h\"\n\nnamespace qb {\n\nconst uint8_t embeddedSong[] = {\n";
  // Each formatted byte takes six characters and a terminator, which fits in eight.
  char buf[8];
  for (size_t i = 0; i < song.size(); ++i) {
    if (i % 16 == 0) s += "   ";
    std::snprintf(buf, sizeof buf, " 0x%02X,", song[i]);
    s += buf;
    // The second test ends a short last line: 2739 bytes make 171 full lines and one of three
    // values.
    if (i % 16 == 15 || i + 1 == song.size()) s += "\n";
  }
  s += "};\nconst size_t embeddedSongSize = sizeof(embeddedSong);\n\n}  // namespace qb\n";
  return s;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing before the test flushes the buffer, so a failure that shows up only then, such as a
  // full disk, is caught too. A failed open also ends up here, because the stream stays in its
  // failed state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "hsc_build: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Keeps the directory out of the generated source, so its text does not depend on where the score
// was found.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scorePath, cppPath, hscPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--cpp" || a == "--hsc") && i + 1 < argc) {
      (a == "--cpp" ? cppPath : hscPath) = argv[++i];
    } else if (scorePath.empty() && a.rfind("--", 0) != 0) {
      scorePath = a;
    } else {
      // A second score, an unknown option or an option without its value clears the path, which
      // sends all of these to the usage message below. Usage errors exit with 2, and read, score
      // or write failures with 1.
      scorePath.clear();
      break;
    }
  }
  if (scorePath.empty() || (cppPath.empty() && hscPath.empty())) {
    std::fprintf(stderr, "usage: hsc_build SCORE [--cpp OUT.cpp] [--hsc OUT.hsc]\n");
    return 2;
  }
  std::ifstream in(scorePath);
  if (!in) {
    std::fprintf(stderr, "hsc_build: cannot read %s\n", scorePath.c_str());
    return 1;
  }
  Score score;
  if (!score.Parse(in)) {
    for (const Error& e : score.Errors()) {
      if (e.line) std::fprintf(stderr, "%s:%d: %s\n", scorePath.c_str(), e.line, e.message.c_str());
      else std::fprintf(stderr, "%s: %s\n", scorePath.c_str(), e.message.c_str());
    }
    return 1;
  }
  // Reached only after a successful Parse(), and before any output is opened, so a faulty score
  // leaves existing output files alone.
  const std::vector<uint8_t> song = score.Song();
  if (!cppPath.empty() && !WriteFile(cppPath, CppSource(song, BaseName(scorePath)))) return 1;
  if (!hscPath.empty() && !WriteFile(hscPath, std::string(song.begin(), song.end()))) return 1;
  std::printf("hsc_build: %s: %zu bytes, %zu instruments, %zu patterns, %zu orders\n", BaseName(scorePath).c_str(),
              song.size(), score.InstrumentCount(), score.PatternCount(), score.OrderCount());
  return 0;
}
