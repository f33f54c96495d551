// The score parser: header, instruments, patterns and the order list, each
// checked as it is read; references (instruments in cells, patterns in the
// order list) are resolved at the end, so definitions may come in any order.
#include "tools/issuebuild/music_score.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace music {

namespace {

// One blank-separated word or one quoted string of a line. The quotes are stripped from the text,
// so the flag is what tells a string from a bare word such as an instrument name or '-'.
struct Token {
  std::string text;
  bool quoted = false;
};

// A cell's instrument reference, resolved once all instruments are known.
struct InstrumentRef {
  // The cell's place as indices, plus the line that wrote the reference, so that an error found at
  // the end still points at its source.
  int pattern, row, channel, line;
  std::string name;
};

// Builds a Score in one pass over the text and a closing step. Run hands each stripped line to
// Line, which passes it to the open instrument or pattern and otherwise reads it as a top-level
// keyword. What can't be settled on the spot waits in refs_, orderNames_ and jumps_ with its line
// number until Finish. The first error leaves as a ScoreError, so no half-read score gets out.
class Parser {
 public:
  // Keeps a reference to the text, which must outlive the parser. The file name goes into the
  // score at once because Fail builds its messages from it.
  Parser(const std::string& text, const std::string& file) : text_(text) { score_.file = file; }

  // Good for one call: the score is moved out at the end and the parser's state is not reset.
  Score Run() {
    // Channels without a pan value of their own keep 0x40, the middle of the accepted range
    // 0..0x80.
    score_.pan.fill(0x40);
    size_t at = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte order mark
    while (at < text_.size()) {
      size_t end = text_.find('\n', at);
      // A last line without a newline still counts: its end is taken as the end of the text, and
      // the step past it stops the loop.
      if (end == std::string::npos) end = text_.size();
      std::string line = text_.substr(at, end - at);
      // The files are read as binary, so a CRLF line still carries its '\r' here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Counted before the line is handled, and blank and comment lines count too, so that
      // messages give the number an editor shows.
      ++lineNo_;
      Line(StripComment(line));
      at = end + 1;
    }
    // A block still open at the end is reported at the line that opened it, since the last line of
    // the file would not show which 'end' is absent. This comes before Finish, which works on
    // closed blocks.
    if (instrument_) Fail(instrument_->line, "instrument '" + instrument_->name + "' has no 'end'");
    if (pattern_ >= 0) Fail(score_.patterns[size_t(pattern_)].line, "pattern '" + score_.patterns[size_t(pattern_)].name + "' has no 'end'");
    Finish();
    // A member is not moved on return by itself, so without std::move the whole score would be
    // copied.
    return std::move(score_);
  }

 private:
  // The one place an error leaves the parser, as "file:line: message". Being noreturn, it lets
  // callers use a value right after the check that guards it.
  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw ScoreError(score_.file + ":" + std::to_string(line) + ": " + message);
  }
  // For errors in the line being read. Checks made later, in Finish or when a block closes, pass a
  // remembered line instead.
  [[noreturn]] void Fail(const std::string& message) const { Fail(lineNo_, message); }

  // The line without its comment; a '#' inside quotes is text, and a note
  // such as F#3 is no comment either: a comment starts at a '#' that opens
  // the line or follows a blank.
  static std::string StripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      // A '#' right after a '|' also starts a comment, so a cell may be followed by one without a
      // blank. In "F#3" the '#' follows a letter and stays.
      if (line[i] == '#' && !quoted && (i == 0 || std::isspace(uint8_t(line[i - 1])) || line[i - 1] == '|'))
        return line.substr(0, i);
    }
    return line;
  }

  // Splits at blanks and quotes. A quote ends a bare word even with no blank between, so a"b"
  // gives two tokens. There are no escapes, so a string cannot hold a double quote, but it may be
  // empty. A blank line gives an empty list, which is why Line tests for that before it looks at
  // the first token.
  std::vector<Token> Tokens(const std::string& line) const {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
      if (std::isspace(uint8_t(line[i]))) {
        ++i;
        continue;
      }
      Token t;
      if (line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string::npos) Fail("unterminated string");
        t.text = line.substr(i + 1, close - i - 1);
        t.quoted = true;
        i = close + 1;
      } else {
        while (i < line.size() && !std::isspace(uint8_t(line[i])) && line[i] != '"') t.text += line[i++];
      }
      out.push_back(t);
    }
    return out;
  }

  static bool IsBlank(const std::string& s) {
    for (char c : s)
      if (!std::isspace(uint8_t(c))) return false;
    return true;
  }

  // Reads a whole number, decimal or with a 0x prefix, and checks it against both bounds, which
  // are themselves allowed. Returns long; the callers' ranges are narrow enough for the casts they
  // make.
  long Integer(const Token& t, long low, long high, const std::string& what) const {
    const std::string& s = t.text;
    if (t.quoted || s.empty()) Fail(what + ": expected a number, got '" + s + "'");
    // strtol sets errno on overflow but does not clear it on success, so an old value would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    long v;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
      v = std::strtol(s.c_str() + 2, &end, 16);
    else
      v = std::strtol(s.c_str(), &end, 10);
    // A character left over at *end rejects input such as "12x" or "1.5". Nothing is rounded or
    // cut off.
    if (*end || errno || !(std::isdigit(uint8_t(s.back())) || std::isxdigit(uint8_t(s.back()))))
      Fail(what + ": expected a whole number, got '" + s + "'");
    if (v < low || v > high)
      Fail(what + " " + s + " is out of range " + std::to_string(low) + ".." + std::to_string(high));
    return v;
  }

  // Like Integer, for values that may have a fraction.
  double Real(const Token& t, double low, double high, const std::string& what) const {
    const std::string& s = t.text;
    if (t.quoted || s.empty()) Fail(what + ": expected a number, got '" + s + "'");
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return double(Integer(t, long(low), long(high), what));
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod also accepts spellings of infinity and NaN. NaN has to be caught here, as it compares
    // false with both bounds and would pass the range test below.
    if (*end || errno || !std::isfinite(v)) Fail(what + ": expected a number, got '" + s + "'");
    if (v < low || v > high) {
      char range[64];
      std::snprintf(range, sizeof range, "%g..%g", low, high);
      Fail(what + " " + s + " is out of range " + range);
    }
    return v;
  }

  // Reads a quoted title and checks its length in characters. The ASCII rule makes characters and
  // bytes the same, so the limit is also a limit in bytes.
  std::string Name(const Token& t, size_t limit, const std::string& what) const {
    if (!t.quoted) Fail(what + " must be written in double quotes");
    if (t.text.size() > limit) Fail(what + " is longer than " + std::to_string(limit) + " characters");
    for (char c : t.text)
      if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) Fail(what + " may hold printable ASCII characters only");
    return t.text;
  }

  // Instrument names are [a-z0-9_]+; pattern names may use capitals too.
  void Identifier(const std::string& s, const std::string& what, bool capitals = false) const {
    if (s.empty()) Fail(what + " has no name");
    for (char c : s)
      if (!(std::islower(uint8_t(c)) || std::isdigit(uint8_t(c)) || c == '_' || (capitals && std::isupper(uint8_t(c)))))
        Fail(what + " name '" + s + "' may hold only " + (capitals ? "letters" : "a-z") + ", 0-9 and _");
  }

  // Here n counts the keyword itself: Count(t, 2) asks for a keyword and one value.
  void Count(const std::vector<Token>& t, size_t n) const {
    if (t.size() != n)
      Fail("'" + t[0].text + "' takes " + std::to_string(n - 1) + (n == 2 ? " value" : " values"));
  }

  // Chooses the handler by the open block. The order of the tests matters: inside a block even a
  // word such as "order" belongs to the block's own handler, which reports the absent 'end'.
  void Line(const std::string& line) {
    if (IsBlank(line)) return;
    if (instrument_) return InstrumentLine(Tokens(line));
    // Passed on as text, not tokens, because a row has to be cut at its '|' marks first.
    if (pattern_ >= 0) return PatternLine(line);
    const std::vector<Token> t = Tokens(line);
    const std::string& key = t[0].text;
    if (key == "instrument") return StartInstrument(t);
    if (key == "pattern") return StartPattern(t);
    if (key == "order") return OrderLine(t);
    if (key == "end") Fail("'end' without an instrument or pattern");
    static const std::set<std::string> header = {"song",   "channels",     "speed",        "tempo",
                                                 "pan",    "globalvolume", "mastervolume", "restart"};
    if (!header.count(key)) Fail("unknown keyword '" + key + "'");
    // Patterns are checked against the channel count as they are read, in their rows and their
    // scale lists, so the header has to be settled before the first of them.
    if (!score_.instruments.empty() || !score_.patterns.empty())
      Fail("header line '" + key + "' after an instrument or pattern");
    // The insert both tests and records the key. The pan branch below reads the same set to learn
    // whether 'channels' has been given.
    if (!seenHeader_.insert(key).second) Fail("'" + key + "' given twice");
    if (key == "song") {
      Count(t, 2);
      score_.song = Name(t[1], 28, "song name");
    } else if (key == "channels") {
      Count(t, 2);
      score_.channels = int(Integer(t[1], 1, kMaxChannels, "channels"));
      // 'pan' and 'channels' may come in either order. When pan came first, the mismatch is found
      // here and reported at the pan line.
      if (panCount_ && panCount_ != score_.channels) Fail(panLine_, "pan gives " + std::to_string(panCount_) + " values for " + std::to_string(score_.channels) + " channels");
    } else if (key == "speed") {
      Count(t, 2);
      score_.speed = int(Integer(t[1], 1, 31, "speed"));
    } else if (key == "tempo") {
      Count(t, 2);
      score_.tempo = int(Integer(t[1], 32, 255, "tempo"));
    } else if (key == "pan") {
      if (t.size() < 2 || t.size() - 1 > size_t(kMaxChannels)) Fail("pan takes one value per channel");
      for (size_t i = 1; i < t.size(); ++i) score_.pan[i - 1] = uint8_t(Integer(t[i], 0, 0x80, "pan"));
      panCount_ = int(t.size() - 1);
      panLine_ = lineNo_;
      // Without a 'channels' line so far, the count can't be judged yet. It is checked when that
      // line comes, or in Finish if it does not.
      if (seenHeader_.count("channels") && panCount_ != score_.channels)
        Fail("pan gives " + std::to_string(panCount_) + " values for " + std::to_string(score_.channels) + " channels");
    } else if (key == "globalvolume") {
      Count(t, 2);
      score_.globalVolume = int(Integer(t[1], 0, 64, "globalvolume"));
    } else if (key == "mastervolume") {
      Count(t, 2);
      score_.masterVolume = int(Integer(t[1], 1, 0x80, "mastervolume"));
    } else if (key == "restart") {
      Count(t, 2);
      // The viewer goes back to order 0 after the last order, whatever
      // the song header says; a loop elsewhere is a position jump.
      if (Integer(t[1], 0, 127, "restart") != 0)
        Fail("restart " + t[1].text + ": the music always loops to order 0 (jump elsewhere with Bxx)");
    }
  }

  // Opens an instrument block. The definition stays in instrument_ until its 'end', so
  // score_.instruments holds checked, complete instruments.
  void StartInstrument(const std::vector<Token>& t) {
    if (t.size() < 2 || t.size() > 3) Fail("write: instrument NAME \"sample name\"");
    if (t[1].quoted) Fail("the instrument's name comes before its sample name");
    Identifier(t[1].text, "instrument");
    for (const auto& i : score_.instruments)
      if (i.name == t[1].text) Fail("instrument '" + t[1].text + "' is defined twice (line " + std::to_string(i.line) + ")");
    if (score_.instruments.size() >= 100) Fail("more than 100 instruments");
    InstrumentDef def;
    def.name = t[1].text;
    // Without a sample name the instrument's own name serves, cut to the same 28 characters a
    // written one may have.
    def.sampleName = t.size() == 3 ? Name(t[2], 28, "sample name") : def.name.substr(0, 28);
    def.line = lineNo_;
    instrument_ = def;
    // The set of keys belongs to one instrument. Left over from the last, it would report the
    // first 'kind' here as given twice.
    keys_.clear();
  }

  // Handles one key with its value, or the closing 'end'. Each key may appear once and in any
  // order, so rules that join two keys, such as length times rate, wait for 'end'.
  void InstrumentLine(const std::vector<Token>& t) {
    InstrumentDef& s = *instrument_;
    const std::string& key = t[0].text;
    if (key == "end") {
      if (t.size() != 1) Fail("'end' takes no values");
      if (s.kind.empty()) Fail(s.line, "instrument '" + s.name + "' has no kind");
      if (!keys_.count("length")) Fail(s.line, "instrument '" + s.name + "' has no length");
      // One byte per sample frame: 1.5 s at rate 44100 would be 66150 bytes and fails, while 3 s
      // at 16000 is 48000 and fits.
      const double bytes = std::round(s.length * s.rate);
      if (bytes > 65535)
        Fail(lengthLine_, "instrument '" + s.name + "': length " + Format(s.length) + " s at rate " + std::to_string(s.rate) +
                              " is " + std::to_string(long(bytes)) + " bytes; a sample holds at most 65535");
      if (bytes < 16) Fail(lengthLine_, "instrument '" + s.name + "': the sample is shorter than 16 bytes");
      // The position in this list gives the instrument's number, counted from 1, which Finish
      // writes into the cells.
      score_.instruments.push_back(s);
      instrument_.reset();
      return;
    }
    // Caught apart from unknown keys, since a top-level keyword here nearly always means that the
    // block was not closed.
    if (key == "instrument" || key == "pattern" || key == "order")
      Fail("'" + key + "' inside instrument '" + s.name + "' (missing 'end')");
    if (t.size() != 2) Fail("'" + key + "' takes one value");
    if (!keys_.insert(key).second) Fail("'" + key + "' given twice in instrument '" + s.name + "'");
    const Token& v = t[1];
    if (key == "kind") {
      static const std::set<std::string> kinds = {
          "sine",  "triangle", "square", "saw",   "pulse", "noise", "piano", "epiano", "bell",  "pluck",
          "bass",  "pad",      "strings", "organ", "brass", "lead",  "choir", "kick",   "snare", "hihat",
          "clap",  "tom",      "cymbal", "rim",   "shaker"};
      if (v.quoted || !kinds.count(v.text)) Fail("unknown kind '" + v.text + "'");
      s.kind = v.text;
    } else if (key == "length") {
      s.length = Real(v, 0.001, 60, "length");
      lengthLine_ = lineNo_;
    } else if (key == "rate") {
      s.rate = int(Integer(v, 4000, 44100, "rate"));
      // A rate given after the length may be what makes the sample too long, so the size error
      // points at whichever of the two lines came last.
      if (keys_.count("length")) lengthLine_ = lineNo_;
    } else if (key == "volume") {
      s.volume = int(Integer(v, 0, 64, "volume"));
    } else if (key == "level") {
      s.level = Real(v, 0, 1, "level");
    } else if (key == "loop") {
      if (v.text != "yes" && v.text != "no") Fail("loop is 'yes' or 'no'");
      s.loop = v.text == "yes";
    } else if (key == "attack") {
      s.attack = Real(v, 0, 30, "attack");
    } else if (key == "decay") {
      s.decay = Real(v, 0, 60, "decay");
    } else if (key == "sustain") {
      s.sustain = Real(v, 0, 1, "sustain");
    } else if (key == "cutoff") {
      s.cutoff = Real(v, 10, 30000, "cutoff");
    } else if (key == "resonance") {
      s.resonance = Real(v, 0, 0.95, "resonance");
    } else if (key == "detune") {
      s.detune = Real(v, 0, 100, "detune");
    } else if (key == "voices") {
      s.voices = int(Integer(v, 1, 7, "voices"));
    } else if (key == "tune") {
      s.tune = Real(v, -48, 48, "tune");
    } else if (key == "pitch") {
      s.pitch = Real(v, 10, 5000, "pitch");
    } else if (key == "drive") {
      s.drive = Real(v, 0, 1, "drive");
    } else if (key == "seed") {
      s.seed = uint32_t(Integer(v, 0, 0x7FFFFFFF, "seed"));
    } else if (key == "width") {
      s.width = Real(v, 0.05, 0.5, "width");
    } else if (key == "ratio") {
      s.ratio = Real(v, 0.01, 32, "ratio");
    } else if (key == "index") {
      s.index = Real(v, 0, 32, "index");
    } else if (key == "damping") {
      s.damping = Real(v, 0, 1, "damping");
    } else if (key == "envamount") {
      s.envamount = Real(v, 0, 1, "envamount");
    } else if (key == "tone") {
      s.tone = Real(v, 20, 5000, "tone");
    } else if (key == "snappy") {
      s.snappy = Real(v, 0, 1, "snappy");
    } else if (key == "drawbars") {
      if (v.text.empty() || v.text.size() > 9) Fail("drawbars is a string of 1 to 9 digits 0..8");
      for (char c : v.text)
        if (c < '0' || c > '8') Fail("drawbars is a string of 1 to 9 digits 0..8");
      s.drawbars = v.text;
    } else if (key == "vibrato") {
      s.vibrato = Real(v, 0.1, 20, "vibrato");
    } else if (key == "vibdepth") {
      s.vibdepth = Real(v, 0, 200, "vibdepth");
    } else if (key == "vibdelay") {
      s.vibdelay = Real(v, 0, 10, "vibdelay");
    } else if (key == "pitchenv") {
      s.pitchenv = Real(v, -24, 24, "pitchenv");
    } else if (key == "pitchdecay") {
      s.pitchdecay = Real(v, 0.001, 10, "pitchdecay");
    } else if (key == "filterenv") {
      s.filterenv = Real(v, 0, 16, "filterenv");
    } else if (key == "filterdecay") {
      s.filterdecay = Real(v, 0.001, 10, "filterdecay");
    } else if (key == "vowels") {
      if (v.text.empty() || v.text.size() > 8 || v.text.find_first_not_of("aeiou") != std::string::npos)
        Fail("vowels is a string of 1 to 8 of the letters a e i o u");
      s.vowels = v.text;
    } else if (key == "layer") {
      if (v.quoted) Fail("layer names an instrument");
      s.layer = v.text;
      // The name is not looked up yet, as the layer may be defined further down. Finish checks it
      // and reports at this line.
      s.layerLine = lineNo_;
    } else if (key == "layergain") {
      s.layergain = Real(v, 0, 4, "layergain");
    } else {
      Fail("unknown instrument key '" + key + "'");
    }
  }

  // Prints a number in short form for messages: 1.5 gives "1.5", where std::to_string would give
  // "1.500000".
  static std::string Format(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }

  // Opens a pattern, copies the rows of another if asked and sets the scale. Unlike an instrument,
  // the pattern enters the score at once and its rows are filled in place.
  void StartPattern(const std::vector<Token>& t) {
    const char* usage = "write: pattern NAME [from OTHER] [scale PERCENT ...]";
    size_t scaleAt = t.size();
    // The search starts after the name, so a pattern may itself be called "scale".
    for (size_t i = 2; i < t.size(); ++i)
      if (t[i].text == "scale" && !t[i].quoted) {
        scaleAt = i;
        break;
      }
    // Token 2 follows the name and token 4 follows "from OTHER". With no 'scale', scaleAt is the
    // token count, so the same two values also mean that the line ends in the right place.
    if (t.size() < 2 || !(scaleAt == 2 || scaleAt == 4)) Fail(usage);
    if (scaleAt == 4 && t[2].text != "from") Fail(usage);
    if (scaleAt < t.size() && t.size() - scaleAt - 1 != 1 && int(t.size() - scaleAt - 1) != score_.channels)
      Fail("'scale' takes one percentage, or one for each of the " + std::to_string(score_.channels) + " channels");
    Identifier(t[1].text, "pattern", true);
    if (patternIndex_.count(t[1].text)) Fail("pattern '" + t[1].text + "' is defined twice");
    if (score_.patterns.size() >= 256) Fail("more than 256 patterns");
    Pattern p;
    p.name = t[1].text;
    p.line = lineNo_;
    // The length test comes before stoi, so a long run of digits can't make it throw. One value
    // fills every channel; several go to channels in order.
    for (size_t i = scaleAt + 1; i < t.size(); ++i) {
      const std::string& v = t[i].text;
      if (t[i].quoted || v.empty() || v.size() > 3 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) > 200)
        Fail("scale '" + v + "' is no percentage 0..200");
      if (t.size() - scaleAt - 1 == 1)
        p.scale.fill(std::stoi(v));
      else
        p.scale[i - scaleAt - 1] = std::stoi(v);
    }
    derived_ = false;
    if (scaleAt == 4) {
      // The new pattern is not in the index yet, so it can't derive from itself, and a source has
      // to stand above it.
      auto from = patternIndex_.find(t[3].text);
      if (from == patternIndex_.end()) Fail("pattern '" + t[3].text + "' is not defined (before this line)");
      // Takes the rows as written. Scales are applied in Finish, so a source's scale is not copied
      // and does not multiply with this pattern's own: from a pattern at 50, a copy with scale 80
      // plays at 80 percent of the written volumes.
      p.rows = score_.patterns[size_t(from->second)].rows;
      // Instrument references of the copied rows are resolved like its own.
      std::vector<InstrumentRef> copied;
      // The copied cells hold no instrument numbers yet, as those are filled in by Finish. Without
      // copies of the references the derived pattern would lose its instruments. The index used is
      // the one this pattern gets when it is added below.
      for (const InstrumentRef& r : refs_)
        if (r.pattern == from->second) copied.push_back({int(score_.patterns.size()), r.row, r.channel, r.line, r.name});
      // Gathered in a second list first, because adding to refs_ while walking it could invalidate
      // the loop's iterators.
      refs_.insert(refs_.end(), copied.begin(), copied.end());
      derived_ = true;
    }
    pattern_ = int(score_.patterns.size());
    patternIndex_[p.name] = pattern_;
    score_.patterns.push_back(p);
    rowsSeen_.clear();
  }

  // Reads one row, "NN | cell | cell ...", or the closing 'end'. Cells left out at the end of the
  // row become empty, in a derived pattern too; keeping a copied cell takes a '-'.
  void PatternLine(const std::string& line) {
    {
      const std::vector<Token> t = Tokens(line);
      if (t[0].text == "end" && t.size() == 1) {
        // Closes the block, as -1 means that no pattern is open. The pattern itself has been in
        // the score since its first line.
        pattern_ = -1;
        return;
      }
      if (t[0].text == "instrument" || t[0].text == "pattern" || t[0].text == "order")
        Fail("'" + t[0].text + "' inside pattern '" + score_.patterns[size_t(pattern_)].name + "' (missing 'end')");
    }
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
      // The cut ignores quotes, which does no harm because neither the row number nor a cell
      // accepts a string.
      const size_t bar = line.find('|', at);
      parts.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    const std::vector<Token> rowToken = Tokens(parts[0]);
    if (rowToken.size() != 1 || rowToken[0].quoted) Fail("a row line starts with its row number, then '|'");
    for (char c : rowToken[0].text)
      if (!std::isdigit(uint8_t(c))) Fail("row number '" + rowToken[0].text + "' is not a number 0..63");
    // At most two digits reach stoi. "3" and "03" give the same row, so writing both is reported
    // as a repeat below.
    if (rowToken[0].text.size() > 2 || std::stoi(rowToken[0].text) > 63)
      Fail("row number '" + rowToken[0].text + "' is not a number 0..63");
    const int row = std::stoi(rowToken[0].text);
    if (parts.size() == 1) Fail("row " + std::to_string(row) + " has no cells (cells follow '|')");
    if (!rowsSeen_.insert(row).second) Fail("row " + std::to_string(row) + " is written twice");
    // A '|' closing the last cell is allowed.
    if (int(parts.size() - 1) > score_.channels && IsBlank(parts.back())) parts.pop_back();
    if (int(parts.size() - 1) > score_.channels)
      Fail("row " + std::to_string(row) + " has " + std::to_string(parts.size() - 1) + " cells for " +
           std::to_string(score_.channels) + " channels");
    Pattern& p = score_.patterns[size_t(pattern_)];
    auto& cells = p.rows[size_t(row)];
    // The new row replaces the copied one, except cells written '-'.
    std::array<bool, kMaxChannels> keep{};
    // The '-' cells are found in a pass of their own, because clearing and dropping references
    // below need the full list before any new cell is read.
    for (size_t c = 1; c < parts.size(); ++c) {
      const std::vector<Token> t = Tokens(parts[c]);
      if (t.size() == 1 && t[0].text == "-" && !t[0].quoted) {
        if (!derived_) Fail("'-' keeps the copied cell: only in a pattern derived with 'from'");
        keep[c - 1] = true;
      }
    }
    for (int c = 0; c < kMaxChannels; ++c)
      if (!keep[size_t(c)]) cells[size_t(c)] = Cell{};
    // Drops the copied references of the cells being replaced; otherwise Finish would put the old
    // instrument into the new cell. This has to come before ParseCell, which adds this row's own
    // references to the same list.
    std::vector<InstrumentRef> kept;
    for (const InstrumentRef& r : refs_)
      if (!(r.pattern == pattern_ && r.row == row && !keep[size_t(r.channel)])) kept.push_back(r);
    refs_ = kept;
    for (size_t c = 1; c < parts.size(); ++c)
      if (!keep[c - 1]) cells[c - 1] = ParseCell(parts[c], row, int(c - 1));
  }

  // Reads the parts of a cell in any order, each kind at most once. The instrument field is left
  // alone here: the reference goes to refs_ and Finish fills in the number.
  Cell ParseCell(const std::string& text, int row, int channel) {
    Cell cell;
    bool off = false;
    std::set<char> seen;  // n note, i instrument, v volume, e effect, o off
    auto once = [&](char what, const std::string& token, const char* name) {
      // One letter stands for each kind of part, so a second note or effect is an error and does
      // not silently replace the first.
      if (!seen.insert(what).second) Fail("cell " + std::to_string(channel + 1) + " has a second " + name + " ('" + token + "')");
    };
    for (const Token& t : Tokens(text)) {
      const std::string& s = t.text;
      if (t.quoted) Fail("a cell holds no strings");
      if (s.find_first_not_of('.') == std::string::npos) continue;  // an empty placeholder
      if (s == "-") Fail("'-' keeps a copied cell only when it stands alone in the cell");
      // Tested before the effect form, which also has three characters. A '-' or '#' in the middle
      // is no hex digit, so the two can't be confused.
      if (s.size() == 3 && (s[1] == '-' || s[1] == '#')) {
        once('n', s, "note");
        static const char* letters = "CDEFGAB";
        static const int semis[] = {0, 2, 4, 5, 7, 9, 11};
        // strchr also finds the closing zero of the string, so the test below needs *l as well as
        // l.
        const char* l = std::strchr(letters, std::toupper(uint8_t(s[0])));
        if (!l || !*l || s[2] < '0' || s[2] > '7') Fail("bad note '" + s + "' (write C-4, F#3: C-0 .. B-7)");
        int semi = semis[l - letters];
        if (s[1] == '#') {
          // The sum would work for these, giving F or the next octave's C, but a sharp is accepted
          // just where there is a black key.
          if (*l == 'E' || *l == 'B') Fail("bad note '" + s + "': there is no " + std::string(1, *l) + "#");
          ++semi;
        }
        // Notes count from 1 at C-0. F#3 is 1 + 36 + 6 = 43, and the highest, B-7, is 1 + 84 + 11
        // = 96.
        cell.note = uint8_t(1 + 12 * (s[2] - '0') + semi);
      } else if (s == "off") {
        once('o', s, "'off'");
        off = true;
      } else if (s[0] == '@') {
        once('i', s, "instrument");
        if (s.size() < 2) Fail("'@' needs an instrument name or number");
        refs_.push_back({pattern_, row, channel, lineNo_, s.substr(1)});
      } else if (s[0] == 'v' && s.size() > 1 && std::isdigit(uint8_t(s[1]))) {
        once('v', s, "volume");
        for (size_t i = 1; i < s.size(); ++i)
          if (!std::isdigit(uint8_t(s[i]))) Fail("bad volume '" + s + "' (write v0 .. v64)");
        // The length is tested first, so stoi sees two digits at most. This also turns away padded
        // forms such as v064.
        if (s.size() > 3 || std::stoi(s.substr(1)) > 64) Fail("volume '" + s + "' is out of range v0 .. v64");
        cell.hasVolume = true;
        cell.volume = uint8_t(std::stoi(s.substr(1)));
      } else if (s.size() == 3 && std::isxdigit(uint8_t(s[0])) && std::isxdigit(uint8_t(s[1])) && std::isxdigit(uint8_t(s[2]))) {
        once('e', s, "effect");
        cell.hasEffect = true;
        // The first hex digit is the command and the other two the parameter: "C20" gives command
        // 12 and parameter 32.
        cell.command = uint8_t(std::stoi(s.substr(0, 1), nullptr, 16));
        cell.parameter = uint8_t(std::stoi(s.substr(1), nullptr, 16));
        CheckEffect(cell, s);
      } else {
        Fail("cell " + std::to_string(channel + 1) + ": '" + s + "' is no note, @instrument, vNN, 'off' or effect XYY");
      }
    }
    // Settled after the loop, so that 'off' and a volume clash whichever comes first in the cell.
    if (off) {
      if (cell.hasVolume) Fail("'off' is volume 0: it cannot go with a volume in the same cell");
      cell.hasVolume = true;
      cell.volume = 0;
    }
    return cell;
  }

  // Checks parameters whose limits depend on the command. Other commands pass with any parameter.
  void CheckEffect(const Cell& c, const std::string& s) {
    const int x = c.parameter >> 4, y = c.parameter & 15;
    switch (c.command) {
      case 0x8:
        if (c.parameter > 0x80 && c.parameter != 0xA4) Fail("pan '" + s + "' is above 80 (A4 is surround)");
        break;
      case 0xB:
        if (c.parameter >= 0x80) Fail("position jump '" + s + "' must be below B80");
        // The order list may not be complete yet, so the target is kept with its line for Finish
        // to check.
        jumps_.push_back({lineNo_, c.parameter});
        break;
      case 0xC:
        if (c.parameter > 0x40) Fail("set volume '" + s + "' is above C40 (hex)");
        break;
      case 0xD:
        // Each hex digit is read as a decimal one: D16 means row 16, not 22. D1A fails on its
        // digit and D64 on its row.
        if (x > 9 || y > 9 || x * 10 + y > 63) Fail("pattern break '" + s + "': the row is decimal 00..63 (BCD)");
        break;
      case 0xF:
        if (c.parameter == 0) Fail("'F00' sets no speed or tempo");
        break;
      default: break;
    }
  }

  // May be given several times; the names are appended to one list. The patterns need not exist
  // yet.
  void OrderLine(const std::vector<Token>& t) {
    if (t.size() < 2) Fail("'order' takes pattern names");
    for (size_t i = 1; i < t.size(); ++i) {
      if (orderNames_.size() >= 128) Fail("the order list holds at most 128 entries");
      orderNames_.push_back({t[i].text, lineNo_});
    }
  }

  // Resolves what was put off. The order of the steps matters: the jump check needs the finished
  // order list, and scaling needs the instrument numbers already in the cells.
  void Finish() {
    if (orderNames_.empty()) Fail(lineNo_, "the score has no order list");
    for (const auto& [name, line] : orderNames_) {
      auto p = patternIndex_.find(name);
      if (p == patternIndex_.end()) Fail(line, "unknown pattern '" + name + "' in the order list");
      score_.order.push_back(p->second);
    }
    for (const auto& [line, target] : jumps_)
      if (target >= int(score_.order.size()))
        Fail(line, "position jump to order " + std::to_string(target) + " past the order list's " +
                       std::to_string(score_.order.size()) + " entries");
    std::map<std::string, int> byName;
    // Numbers start at 1, which leaves 0 in a cell to mean no instrument, as the scaling below
    // relies on.
    for (size_t i = 0; i < score_.instruments.size(); ++i) byName[score_.instruments[i].name] = int(i + 1);
    for (const InstrumentDef& def : score_.instruments) {
      if (!def.layer) continue;
      auto i = byName.find(*def.layer);
      if (i == byName.end()) Fail(def.layerLine, "instrument '" + def.name + "': unknown layer '" + *def.layer + "'");
      const InstrumentDef& other = score_.instruments[size_t(i->second - 1)];
      // Layers go one level deep. That also rules out an instrument layered on itself and two that
      // name each other.
      if (other.name == def.name || other.layer)
        Fail(def.layerLine, "instrument '" + def.name + "': a layer is an instrument without a layer of its own");
    }
    for (const InstrumentRef& r : refs_) {
      int number = 0;
      // A reference that starts with a digit is a number counted from 1 in order of definition: @2
      // is the second instrument.
      if (std::isdigit(uint8_t(r.name[0]))) {
        for (char c : r.name)
          if (!std::isdigit(uint8_t(c))) Fail(r.line, "bad instrument reference '@" + r.name + "'");
        // 1000 stands for anything longer than three digits. It is above the limit of 100
        // instruments, so the range test reports it and stoi can't overflow.
        number = r.name.size() > 3 ? 1000 : std::stoi(r.name);
        if (number < 1 || number > int(score_.instruments.size()))
          Fail(r.line, "instrument @" + r.name + " is not defined (there are " + std::to_string(score_.instruments.size()) + ")");
      } else {
        auto i = byName.find(r.name);
        if (i == byName.end()) Fail(r.line, "unknown instrument '" + r.name + "'");
        number = i->second;
      }
      // The references of replaced cells were dropped in PatternLine, so what is left belongs to
      // cells as they finally stand.
      score_.patterns[size_t(r.pattern)].rows[size_t(r.row)][size_t(r.channel)].instrument = uint8_t(number);
    }
    // A scaled pattern plays each channel's volumes at its percentage: the
    // volumes written, the volume a note's instrument brings when none is
    // written, and the volume set by Cxx, rounded, at most 64.
    for (Pattern& p : score_.patterns)
      for (int c = 0; c < score_.channels; ++c) {
        const int percent = p.scale[size_t(c)];
        if (percent == 100) continue;
        // Adding 50 before the division rounds to the nearest: 33 at 50 percent is 1700 / 100 =
        // 17. At 200 percent, 40 would be 80 and is held at 64.
        auto scaled = [percent](int v) { return std::min(64, (v * percent + 50) / 100); };
        for (auto& row : p.rows) {
          Cell& cell = row[size_t(c)];
          if (cell.hasVolume) {
            cell.volume = uint8_t(scaled(cell.volume));
          } else if (cell.instrument) {
            // The instrument's volume has to be written out in the cell, since the instrument
            // itself is shared with patterns at other scales. A cell with neither a volume nor an
            // instrument gets none.
            cell.hasVolume = true;
            cell.volume = uint8_t(scaled(score_.instruments[size_t(cell.instrument - 1)].volume));
          }
          if (cell.hasEffect && cell.command == 0xC) cell.parameter = uint8_t(scaled(cell.parameter));
        }
      }
    // Catches a score that gives 'pan' but no 'channels' line, where neither header check could
    // compare the two.
    if (panCount_ && panCount_ != score_.channels)
      Fail(panLine_, "pan gives " + std::to_string(panCount_) + " values for " + std::to_string(score_.channels) + " channels");
  }

  // Not owned; ParseScore's caller holds the string for as long as Run is working.
  const std::string& text_;
  Score score_;
  int lineNo_ = 0;
  std::set<std::string> seenHeader_;
  // A count of 0 means that no pan line was read, as such a line has at least one value.
  int panCount_ = 0, panLine_ = 0;
  // Holds the instrument being read and is empty outside a block, so it also serves as the "inside
  // an instrument" flag.
  std::optional<InstrumentDef> instrument_;
  std::set<std::string> keys_;
  // The later of the current instrument's length and rate lines, for the size errors raised at its
  // 'end'.
  int lengthLine_ = 0;
  // Index into score_.patterns of the open pattern, or -1. An index stays right when the vector
  // grows, which a pointer would not.
  int pattern_ = -1;
  bool derived_ = false;
  // Rows written in the open pattern. Copied rows are not entered, so a derived pattern may write
  // each of them once.
  std::set<int> rowsSeen_;
  std::map<std::string, int> patternIndex_;
  // At most one entry per cell, because a cell takes one instrument and a replaced cell's entry is
  // removed.
  std::vector<InstrumentRef> refs_;
  // Pattern name and the line it stands on, in playing order.
  std::vector<std::pair<std::string, int>> orderNames_;
  // The line of each Bxx and its target order.
  std::vector<std::pair<int, int>> jumps_;
};

}  // namespace

// The parser lives for this one call, so the reference it keeps to the text stays valid
// throughout.
Score ParseScore(const std::string& text, const std::string& file) { return Parser(text, file).Run(); }

Score ReadScore(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScoreError(path + ":0: cannot be read");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseScore(text, path);
}

}  // namespace music
