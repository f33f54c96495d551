// Terminal key bytes to PC keys: escape sequences of the common terminals,
// the lone Esc, control keys, typed text, and what must never become a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/terminal_keys.h"
#include "pc/devices/keyboard.h"

namespace {

using host::TerminalKeyDecoder;
using pc::KeyCode;
constexpr pc::Nanos kMs = pc::kMillisecond;

std::vector<uint16_t> Words(const std::vector<KeyCode>& keys) {
  std::vector<uint16_t> w;
  for (const KeyCode& k : keys) w.push_back(k.Word());
  return w;
}

// Feeds `bytes` at once, then lets the Esc timeout pass.
std::vector<uint16_t> Decode(const std::string& bytes) {
  TerminalKeyDecoder d;
  std::vector<KeyCode> out;
  d.Feed(bytes, 0, out);
  d.Flush(TerminalKeyDecoder::kEscTimeout, out);
  return Words(out);
}

TEST(TerminalKeys, SequencesBecomePcKeys) {
  const struct {
    const char* bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"\x1b[A", {0x4800}},   {"\x1b[B", {0x5000}},   {"\x1b[C", {0x4D00}},  {"\x1b[D", {0x4B00}},
      {"\x1bOA", {0x4800}},   {"\x1bOD", {0x4B00}},   {"\x1b[H", {0x4700}},  {"\x1b[F", {0x4F00}},
      {"\x1bOH", {0x4700}},   {"\x1bOF", {0x4F00}},   {"\x1b[1~", {0x4700}}, {"\x1b[4~", {0x4F00}},
      {"\x1b[7~", {0x4700}},  {"\x1b[8~", {0x4F00}},  {"\x1b[5~", {0x4900}}, {"\x1b[6~", {0x5100}},
      {"\x1b[2~", {0x5200}},  {"\x1b[3~", {0x5300}},
      // F1-F10 as xterm, the VT220 and the Linux console send them.
      {"\x1bOP", {0x3B00}},   {"\x1bOS", {0x3E00}},   {"\x1b[11~", {0x3B00}}, {"\x1b[15~", {0x3F00}},
      {"\x1b[17~", {0x4000}}, {"\x1b[21~", {0x4400}}, {"\x1b[[A", {0x3B00}},  {"\x1b[[E", {0x3F00}},
      // Modifiers are accepted as the plain key.
      {"\x1b[1;5A", {0x4800}}, {"\x1b[5;2~", {0x4900}}, {"\x1b[1;2P", {0x3B00}}, {"\x1b[3$", {0x5300}},
      {"\x1b[Z", {0x0F00}},
      // Plain bytes.
      {"\r", {0x1C0D}},       {"\n", {0x1C0D}},       {"\x7f", {0x0E08}},    {"\b", {0x0E08}},
      {"\t", {0x0F09}},       {"\x03", {0x2E03}},     {"\x1a", {0x2C1A}},
      {"aZ5 ?", {0x1E61, 0x2C5A, 0x0635, 0x3920, 0x353F}},
      // Esc then a key is Alt with it.
      {"\x1bx", {0x2D00}},    {"\x1b" "1", {0x7800}},
      // Typed characters of code page 437; others are dropped.
      {"\xc3\xa9", {0x0082}}, {"\xe2\x94\x80", {0x00C4}}, {"\xe2\x82\xac", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(TerminalKeys, UnknownAndBrokenSequencesAreSwallowed) {
  // Each is followed by 'x', which must come through alone.
  const std::string cases[] = {
      "\x1b[99~",                      // no such key
      "\x1b[<0;12;5M",                 // a mouse report
      "\x1b[?1;2c",                    // a device attributes answer
      "\x1b[200~",                     // paste bracket
      "\x1b[E",                        // keypad 5
      "\x1bO5Z",                       // unknown after ESC O
      "\x1b" "\\",                    // Alt with a key the PC has no Alt code for
      "\xc3",                          // a UTF-8 lead without its continuation
      "\x80\xff",                      // bytes no character starts with
      "\x1b[" + std::string(200, '1') + "~",  // too long for any key: skipped to its end
      "\x1b_Gi=31;OK\x1b\\",             // the answer to a graphics query
      "\x1b_Gi=31;E\x1bINVAL\x1b\\",      // an answer with an ESC inside
      "\x1b[6;20;10t",                  // the cell size, answered late
      "\x1b[?1;0;256S",                 // sixel's colour registers, answered late
  };
  for (const std::string& c : cases)
    EXPECT_EQ(Decode(c + "x"), (std::vector<uint16_t>{0x2D78})) << testing::PrintToString(c);
  // A control byte breaks a sequence off and still counts.
  EXPECT_EQ(Decode("\x1b[12;\rx"), (std::vector<uint16_t>{0x1C0D, 0x2D78}));
  // Unfinished at the timeout: dropped.
  EXPECT_EQ(Decode("\x1b[1;"), (std::vector<uint16_t>{}));
  EXPECT_EQ(Decode("\x1b_Gi=31"), (std::vector<uint16_t>{}));
  // Ctrl-C, Ctrl-\ and Ctrl-Z come through right after an Esc, too.
  EXPECT_EQ(Decode("\x1b\x03"), (std::vector<uint16_t>{host::kCtrlC.Word()}));
  EXPECT_EQ(Decode("\x1c\x1b\x1a"), (std::vector<uint16_t>{host::kCtrlBackslash.Word(), host::kCtrlZ.Word()}));
}

TEST(TerminalKeys, SequenceSplitAcrossReads) {
  TerminalKeyDecoder d;
  std::vector<KeyCode> out;
  d.Feed("\x1b[", 0, out);
  d.Flush(10 * kMs, out);
  EXPECT_TRUE(out.empty());
  d.Feed("5~", 20 * kMs, out);
  d.Feed("\xc3", 30 * kMs, out);
  d.Feed("\xa9", 31 * kMs, out);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0x4900, 0x0082}));
  EXPECT_FALSE(d.Deadline());
}

TEST(TerminalKeys, LoneEscOnlyAfterTimeout) {
  TerminalKeyDecoder d;
  std::vector<KeyCode> out;
  d.Feed("\x1b", 100 * kMs, out);
  ASSERT_TRUE(d.Deadline());
  EXPECT_EQ(*d.Deadline(), 100 * kMs + TerminalKeyDecoder::kEscTimeout);
  d.Flush(100 * kMs + TerminalKeyDecoder::kEscTimeout - 1, out);
  EXPECT_TRUE(out.empty());
  d.Flush(100 * kMs + TerminalKeyDecoder::kEscTimeout, out);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0x011B}));
  EXPECT_FALSE(d.Deadline());

  // An Esc whose next byte comes late stands alone, and the byte is typed.
  out.clear();
  d.Feed("\x1b", 0, out);
  d.Feed("[A", 200 * kMs, out);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0x011B, 0x1A5B, 0x1E41}));

  // Esc twice: the first at once, the second after its own timeout.
  out.clear();
  d.Feed("\x1b\x1b", 0, out);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0x011B}));
  d.Flush(TerminalKeyDecoder::kEscTimeout, out);
  EXPECT_EQ(Words(out), (std::vector<uint16_t>{0x011B, 0x011B}));
}

}  // namespace
