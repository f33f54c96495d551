// Build-time tool: lays out an ANSI art file with the viewer's own ANSI
// interpreter on a freshly booted PC and writes the first ROWS rows of text
// memory as a constant table, so a screen image looks exactly as the
// interpreter draws it.
//
//   screengen INPUT.ans ROWS NAME OUTPUT.cpp [DECLARATIONS.h]
//
// NAME may carry namespaces (qb::mainBackdrop). Next to OUTPUT.cpp goes
// OUTPUT.h declaring the table; DECLARATIONS.h, if given, is included too so
// the compiler checks the table against its public declaration.
//
// Placeholders are replaced before the art is interpreted:
//   @EDITORS_MAIL@   the editors' address
//   @CONTACT_MAIL@   the farewell screen's e-mail line
//   @CONTACT_CHAT@   the farewell screen's chat and bulletin-board line
// A contact line is written in the art's current colour, then the capital
// letters of its labels are written again bright (ESC[1m); the cursor ends
// after the line and the attribute stays bright, so the art sets its colour
// again after the placeholder. Any other @NAME@ of capitals is an error.
//
// The art must stay within ROWS rows. A line end (or a wrap from column 80)
// after the last row moves the cursor to row ROWS+1 without writing there;
// that is allowed, anything further is an error.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "issue/settings.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/hostlink/display.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "textscreen/ansiscreen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRowBytes = pc::kTextColumns * 2;
// One row stays free after the table so that writes past it can be seen.
constexpr int kMaxRows = pc::kTextSurfaceRows - 1;
constexpr uint8_t kUntouched = 0x00;  // fills text memory below the table

int Fail(const std::string& message) {
  std::fprintf(stderr, "screengen: %s\n", message.c_str());
  return 1;
}

// The line, then its label capitals again in bright.
std::string HighlightedLine(std::string_view line) {
  std::string out = "\x1b[s";
  out += line;
  out += "\x1b[1m";
  for (size_t i = 0; i < line.size(); ++i) {
    if (!std::isupper(static_cast<unsigned char>(line[i])) || !qb::issue::InContactLabel(line, i)) continue;
    out += "\x1b[u";
    if (i > 0) out += "\x1b[" + std::to_string(i) + "C";  // ESC[0C would move one column
    out += line[i];
  }
  out += "\x1b[u\x1b[" + std::to_string(line.size()) + "C";
  return out;
}

std::optional<std::string> Expansion(std::string_view name) {
  if (name == "EDITORS_MAIL") return std::string(qb::issue::kEditorsAddress);
  if (name == "CONTACT_MAIL") return HighlightedLine(qb::issue::kFarewellMailLine);
  if (name == "CONTACT_CHAT") return HighlightedLine(qb::issue::kFarewellChatLine);
  return std::nullopt;
}

bool IsPlaceholderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

// Replaces the placeholders; an unknown one is reported in `error`. An '@'
// that does not open a placeholder stays as it is.
std::string Substitute(const std::string& art, std::string& error) {
  std::string out;
  size_t at = 0;
  while (at < art.size()) {
    const size_t open = art.find('@', at);
    if (open == std::string::npos) break;
    const size_t close = art.find('@', open + 1);
    if (close == std::string::npos) break;
    const std::string_view name = std::string_view(art).substr(open + 1, close - open - 1);
    if (!IsPlaceholderName(name)) {
      out.append(art, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    const std::optional<std::string> value = Expansion(name);
    if (!value) {
      error = "unknown placeholder @" + std::string(name) + "@";
      return {};
    }
    out.append(art, at, open - at);
    out += *value;
    at = close + 1;
  }
  out.append(art, at, std::string::npos);
  return out;
}

bool IsIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Splits "a::b::name" into "a::b" and "name"; false if it is no C++ name.
bool SplitName(std::string_view qualified, std::string& space, std::string& name) {
  const size_t last = qualified.rfind("::");
  space = last == std::string_view::npos ? "" : std::string(qualified.substr(0, last));
  name = std::string(last == std::string_view::npos ? qualified : qualified.substr(last + 2));
  if (!IsIdentifier(name)) return false;
  for (size_t from = 0; !space.empty();) {
    const size_t sep = space.find("::", from);
    if (!IsIdentifier(std::string_view(space).substr(from, sep == std::string::npos ? std::string::npos : sep - from)))
      return false;
    if (sep == std::string::npos) break;
    from = sep + 2;
  }
  return true;
}

// Interprets the art on a fresh text screen as the viewer's article view
// does. Returns the rows written, or a message in `error`.
std::string Render(const std::string& bytes, int rows, const std::string& input, std::string& error) {
  pc::Boot();
  pc::bios::SetVideoMode(3);
  uint8_t* text = pc::TextMemoryPointer();
  std::fill(text + rows * kRowBytes, text + pc::kTextMemoryBytes, kUntouched);

  namespace ansi = qb::AnsiScreen;
  ansi::Initialise();
  ansi::escapeState = 0;
  ansi::paramText.clear();
  ansi::savedColumn = ansi::savedRow = 1;
  ansi::highestRow = 0;
  ansi::MoveCursor(1, 1);
  pc::crt::CurrentAttr() = 0x07;
  for (size_t at = 0; at < bytes.size(); at += 255) ansi::WriteText(std::string_view(bytes).substr(at, 255));

  std::string table(reinterpret_cast<const char*>(text), size_t(rows * kRowBytes));
  for (int offset = rows * kRowBytes; offset < pc::kTextMemoryBytes; ++offset) {
    if (text[offset] != kUntouched) {
      error = input + ": the art writes row " + std::to_string(offset / kRowBytes + 1) + ", past the " +
              std::to_string(rows) + " rows of the table";
      break;
    }
  }
  if (error.empty() && ansi::highestRow > rows + 1)
    error = input + ": the art moves on to row " + std::to_string(ansi::highestRow) + "; the table has " +
            std::to_string(rows) + " rows (one line end after the last row is allowed)";
  pc::PowerOff();
  return table;
}

std::string HeaderText(const std::string& source, const std::string& space, const std::string& name, int rows) {
  std::string h = "// Generated by screengen from " + source + ": edit the art, not this file.\n";
  h += "#pragma once\n\n#include <cstdint>\n\n";
  if (!space.empty()) h += "namespace " + space + " {\n";
  h += "// " + std::to_string(rows) + " rows of 80 (character, attribute) cells, as in text memory.\n";
  h += "extern const uint8_t " + name + "[" + std::to_string(rows * kRowBytes) + "];\n";
  if (!space.empty()) h += "}  // namespace " + space + "\n";
  return h;
}

std::string SourceText(const std::string& source, const std::string& header, const std::string& declarations,
                       const std::string& space, const std::string& name, const std::string& table) {
  std::string c = "// Generated by screengen from " + source + ": edit the art, not this file.\n";
  c += "#include \"" + header + "\"\n";
  if (!declarations.empty()) c += "#include \"" + declarations + "\"\n";
  c += "\n";
  if (!space.empty()) c += "namespace " + space + " {\n\n";
  c += "const uint8_t " + name + "[" + std::to_string(table.size()) + "] = {\n";
  char hex[8];
  for (size_t i = 0; i < table.size(); ++i) {
    if (i % kRowBytes == 0) c += "    // row " + std::to_string(i / kRowBytes + 1) + "\n";
    if (i % 16 == 0) c += "   ";
    std::snprintf(hex, sizeof hex, " 0x%02X,", unsigned(static_cast<uint8_t>(table[i])));
    c += hex;
    if (i % 16 == 15 || i + 1 == table.size()) c += "\n";
  }
  c += "};\n";
  if (!space.empty()) c += "\n}  // namespace " + space + "\n";
  return c;
}

bool WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), std::streamsize(contents.size()));
  out.close();
  if (out) return true;
  std::error_code ignored;
  fs::remove(path, ignored);
  return false;
}

int Run(int argc, char** argv) {
  if (argc != 5 && argc != 6)
    return Fail("usage: screengen INPUT.ans ROWS NAME OUTPUT.cpp [DECLARATIONS.h]");
  const std::string input = argv[1];
  const std::string rowsText = argv[2];
  int rows = 0;
  if (rowsText.empty() || rowsText.size() > 3 || rowsText.find_first_not_of("0123456789") != std::string::npos ||
      (rows = std::stoi(rowsText)) < 1 || rows > kMaxRows)
    return Fail("ROWS must be a number from 1 to " + std::to_string(kMaxRows) + ", not \"" + rowsText + "\"");
  std::string space, name;
  if (!SplitName(argv[3], space, name)) return Fail(std::string("\"") + argv[3] + "\" is not a C++ name");
  const fs::path output = argv[4];
  if (output.extension() != ".cpp") return Fail("OUTPUT must end in .cpp: " + output.string());
  const fs::path header = fs::path(output).replace_extension(".h");
  const std::string declarations = argc == 6 ? argv[5] : "";

  std::ifstream in(input, std::ios::binary);
  if (!in) return Fail("cannot open " + input);
  const std::string art((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail("cannot read " + input);

  std::string error;
  const std::string bytes = Substitute(art, error);
  if (!error.empty()) return Fail(input + ": " + error);
  const std::string table = Render(bytes, rows, input, error);
  if (!error.empty()) return Fail(error);

  const std::string source = fs::path(input).filename().string();
  if (!WriteFile(header, HeaderText(source, space, name, rows))) return Fail("cannot write " + header.string());
  if (!WriteFile(output, SourceText(source, header.filename().string(), declarations, space, name, table))) {
    std::error_code ignored;
    fs::remove(header, ignored);
    return Fail("cannot write " + output.string());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
