// DOS clock and memory, the console, the keyboard, the speaker and the
// graphics interface.
#include <gtest/gtest.h>

#include "host/headless/headless.h"
#include <algorithm>
#include <string>
#include <vector>

#include "pc/services/bios.h"
#include "pc/services/cpu.h"
#include "pc/devices/builtin_font.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/graph.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "textscreen/lineinput.h"

namespace {

// Gives a clock two seconds short of midnight on 1 August 1997: std::tm counts years from 1900 and
// months from 0, so 97 and 7 stand for 1997 and August. The weekday field stays 0, which is not
// that day's weekday, so a right answer from GetDate has to come from the date itself.
pc::MachineConfig At1997() {
  std::tm t{};
  t.tm_year = 97, t.tm_mon = 7, t.tm_mday = 1, t.tm_hour = 23, t.tm_min = 59, t.tm_sec = 58;
  pc::MachineConfig c;
  c.clockAtBoot = t;
  return c;
}

TEST(DosClockTest, RunsOnAndRefusesWhatDosRefuses) {
  pc::Machine& m = pc::Boot(At1997());
  // Three seconds on from 23:59:58 is 00:00:01 the next day, so one step checks both the seconds
  // and the change of date.
  m.Advance(3 * pc::kSecond);
  pc::dos::Date d = pc::dos::GetDate();
  EXPECT_EQ(d.year, 1997);
  EXPECT_EQ(d.month, 8);
  EXPECT_EQ(d.day, 2) << "past midnight";
  EXPECT_EQ(d.dayOfWeek, 6);  // a Saturday
  EXPECT_EQ(pc::dos::GetTime().second, 1);

  // DOS dates begin in 1980, and 1997 is no leap year. A refused call must leave the date as it
  // was, hence the second look at the day.
  EXPECT_FALSE(pc::dos::SetDate(1905, 8, 1));
  EXPECT_FALSE(pc::dos::SetDate(1997, 2, 29));
  EXPECT_EQ(pc::dos::GetDate().day, 2);
  EXPECT_TRUE(pc::dos::SetTime(14, 5, 9, 0));
  EXPECT_TRUE(pc::dos::SetDate(2005, 3, 4));
  const pc::dos::Time t = pc::dos::GetTime();
  // The time was set before the date, so 14:05:09 read back as 140509 also shows that setting the
  // date leaves the time alone.
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 140509);
  EXPECT_EQ(pc::dos::GetDate().year, 2005);

  // Through the DOS call as programs make it.
  pc::Registers r;
  // Function 2Bh takes the year in CX and month and day in DH and DL; 1979 is one year too early,
  // and AL = FFh reports the refusal.
  r.ax = 0x2B00;
  r.cx = 1979;
  r.dx = 0x0101;
  pc::Intr(0x21, r);
  EXPECT_EQ(r.al(), 0xFF);
}

TEST(DosMemoryTest, ArenaRefusesWhatDoesNotFit) {
  pc::MachineConfig c;
  c.heapBytes = 1000;
  pc::Boot(c);
  EXPECT_EQ(pc::dos::MemAvail(), 1000u);
  void* a = pc::dos::GetMem(600);
  ASSERT_NE(a, nullptr);
  // Exactly 600 of the 1000 bytes are gone, so a block costs no bookkeeping out of the heap's own
  // count. The 500 asked for next exceeds the 400 left and yields null.
  EXPECT_EQ(pc::dos::MemAvail(), 400u);
  EXPECT_EQ(pc::dos::GetMem(500), nullptr);
  pc::dos::FreeMem(a);
  EXPECT_EQ(pc::dos::MemAvail(), 1000u);
  EXPECT_NE(pc::dos::GetMem(1000), nullptr);  // freed by the machine
}

TEST(ConsoleTest, AttributesWrapScrollAndCursor) {
  pc::Boot();
  pc::bios::SetVideoMode(3);
  // 0x9C is blink (0x80), background 1 and foreground 12. Colour 14 replaces the low four bits and
  // drops blink, giving 0x1E; background 4 then replaces the 1 and leaves the 14, giving 0x4E.
  pc::crt::CurrentAttr() = 0x9C;
  pc::crt::TextColor(14);
  EXPECT_EQ(pc::crt::CurrentAttr(), 0x1E) << "foreground keeps the background, clears blink";
  pc::crt::TextBackground(4);
  EXPECT_EQ(pc::crt::CurrentAttr(), 0x4E);

  // Screen columns count from 1 but substr from 0. From column 79, 'a' and 'b' fill columns 79 and
  // 80 and 'c' wraps to row 2, leaving the cursor in column 2.
  pc::crt::GotoXY(79, 1);
  pc::crt::Write("abc");
  EXPECT_EQ(host::TextRow(1).substr(78), "ab");
  EXPECT_EQ(host::TextRow(2).substr(0, 1), "c");
  EXPECT_EQ(pc::crt::WhereX(), 2);
  EXPECT_EQ(pc::crt::WhereY(), 2);
  EXPECT_EQ(host::TextAttribute(80, 1), 0x4E);

  pc::crt::GotoXY(1, 25);
  // The line feed on row 25 moves every row up one, so "last" ends on row 24 and the 'c' from row
  // 2 on row 1. Column 10 of the new row is never written, so its attribute can only come from the
  // scroll.
  pc::crt::Write("last\r\nnew");
  EXPECT_EQ(host::TextRow(24).substr(0, 4), "last") << "scrolled up one row";
  EXPECT_EQ(host::TextRow(25).substr(0, 3), "new");
  EXPECT_EQ(host::TextAttribute(10, 25), 0x4E) << "the new row takes the current attribute";
  EXPECT_EQ(host::TextRow(1).substr(0, 1), "c");

  pc::crt::GotoXY(3, 25);
  // Clearing starts with the cursor's own cell: at column 3 of "new" the 'w' goes too.
  pc::crt::ClrEol();
  EXPECT_EQ(host::TextRow(25).substr(0, 4), "ne  ");
  pc::crt::ClrScr();
  EXPECT_EQ(pc::crt::WhereX() * 100 + pc::crt::WhereY(), 101);
}

// On a graphics screen console output is drawn as the BIOS teletype draws
// it: the built-in font in the text colour on colour 0, wrapping after 40
// cells in mode 13h and scrolling the picture up after 12 rows; the text is
// kept for the host until the next mode set.
TEST(ConsoleTest, GraphicsScreensGetTheTeletypesText) {
  pc::Machine& m = pc::Boot();
  pc::bios::SetVideoMode(0x13);
  // 0x77 is neither the text colour 12 nor the background 0, so an untouched pixel can be told
  // from one the text drew.
  std::fill(m.vga.vgaMemory.begin(), m.vga.vgaMemory.end(), uint8_t(0x77));  // a picture
  pc::crt::TextColor(12);
  // Compares one 8 by 16 cell, row and column from 0, with the font: one byte per pixel line,
  // highest bit leftmost. Unlit pixels must be 0, so the cell's background counts as well. Row 1,
  // column 39 starts at 16 * 320 + 312 = 5432.
  auto cellMatches = [&](int row, int col, char c) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = (pc::kBuiltinFont8x16[uint8_t(c) * 16 + y] & (0x80 >> x)) != 0;
        if (m.vga.vgaMemory[size_t(row * 16 + y) * 320 + size_t(col * 8 + x)] != (on ? 12 : 0)) return false;
      }
    return true;
  };
  pc::crt::WriteLine("Open error");
  EXPECT_TRUE(cellMatches(0, 0, 'O'));
  EXPECT_TRUE(cellMatches(0, 9, 'r'));
  // Pixel (80, 20) lies just past the tenth cell and below the first text row, so nothing written
  // so far may touch it.
  EXPECT_EQ(m.vga.vgaMemory[size_t(20) * 320 + 80], 0x77) << "the picture stays around the text";
  EXPECT_EQ(pc::crt::WhereX() * 100 + pc::crt::WhereY(), 102);
  EXPECT_EQ(host::TextRow(1).substr(0, 4), "    ") << "nothing goes to the text screen";

  pc::crt::Write(std::string(41, 'w'));
  EXPECT_TRUE(cellMatches(1, 39, 'w'));
  EXPECT_TRUE(cellMatches(2, 0, 'w')) << "the 41st wraps";
  // The wrapped 'w' leaves the cursor in row 2, counting from 0. Nine line feeds reach row 11, the
  // last; the tenth scrolls 16 pixel lines, taking rows 1 and 2 to 0 and 1.
  for (int i = 0; i < 10; ++i) pc::crt::Write("\r\n");
  EXPECT_TRUE(cellMatches(0, 39, 'w')) << "scrolled up by one row";
  EXPECT_TRUE(cellMatches(1, 0, 'w'));
  EXPECT_EQ(m.vga.vgaMemory[size_t(11 * 16) * 320], 0) << "a fresh bottom row";
  // Messages are kept as written, not as wrapped: the 41 letters stay one string, and the blank
  // lines add no entries.
  EXPECT_EQ(m.ClosingMessages(), (std::vector<std::string>{"Open error", std::string(41, 'w')}));

  pc::bios::SetVideoMode(3);
  EXPECT_TRUE(m.ClosingMessages().empty()) << "gone with the picture";
}

TEST(ConsoleTest, ExtendedKeysReadAsZeroThenScan) {
  pc::Machine& m = pc::Boot();
  m.keyboard.Script(pc::keys::Up);
  m.keyboard.Script(pc::keys::Char('x'), 5 * pc::kSecond);
  EXPECT_TRUE(pc::crt::KeyPressed());
  EXPECT_EQ(pc::crt::ReadKey(), 0);
  // The 'x' is not due for five seconds, so what is waiting here is the second half of the Up key,
  // its scan code.
  EXPECT_TRUE(pc::crt::KeyPressed());
  EXPECT_EQ(pc::crt::ReadKey(), 0x48);
  EXPECT_EQ(pc::crt::ReadKey(), 'x') << "a blocking read waits for the key's time";
  EXPECT_GE(m.Now(), 5 * pc::kSecond);
  // With the script used up, a blocking read throws, since no key could ever end the wait.
  EXPECT_THROW(pc::crt::ReadKey(), pc::InputExhausted);
}

TEST(ConsoleTest, KeyScriptsParse) {
  std::vector<std::pair<pc::Nanos, pc::KeyCode>> keys;
  ASSERT_TRUE(pc::keys::ParseScript("Down wait:250 Enter 'ab' F1 Esc", keys));
  // A quoted run gives one key per character, and a wait belongs to the key after it instead of
  // being an entry: Down, Enter, 'a', 'b', F1, Esc.
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].second.Word(), 0x5000);
  EXPECT_EQ(keys[1].first, 250 * pc::kMillisecond);
  // The scan code is in the high byte and the character in the low one: 0x1C and carriage return
  // 0x0D. Keys without a character, such as Down and F1, have 0 there.
  EXPECT_EQ(keys[1].second.Word(), 0x1C0D);
  EXPECT_EQ(keys[2].second.Word(), 0x1E61);
  EXPECT_EQ(keys[4].second.Word(), 0x3B00);
  std::string error;
  EXPECT_FALSE(pc::keys::ParseScript("Enter Bogus", keys, &error));
  EXPECT_NE(error.find("Bogus"), std::string::npos);
  EXPECT_FALSE(pc::keys::ParseScript("'open", keys, &error));
}

TEST(ConsoleTest, BiosKeyboardReadGivesScanAndCharacter) {
  pc::Machine& m = pc::Boot();
  m.keyboard.Script(pc::keys::Down);
  m.keyboard.Script(pc::keys::Esc);
  EXPECT_EQ(pc::bios::ReadKeyWord(), 0x5000);
  EXPECT_EQ(pc::bios::ReadKeyWord(), 0x011B);
}

// Keys the host gets faster than the program reads them (a paste) wait in
// the link and go into the 15-key BIOS buffer as it empties: all of them
// arrive, in order, and the buffer never holds more than its 15.
TEST(ConsoleTest, PastedKeysWaitForRoomInTheBiosBuffer) {
  pc::Machine& m = pc::Boot();
  pc::HostLink link;
  m.AttachHost(&link);
  const std::string line = "the koala warrens, pasted whole into a line of sixty chars!!";
  ASSERT_EQ(line.size(), 60u);
  for (char c : line) link.PushKey(pc::keys::Char(c));
  link.PushKey(pc::keys::Enter);
  // One service fills the BIOS buffer and no more: of 61 keys, the line and Enter, 15 move over
  // and 46 stay in the link.
  m.Service();
  EXPECT_EQ(m.keyboard.Buffered(), pc::Keyboard::kBufferSize);
  EXPECT_EQ(link.QueuedKeys(), line.size() + 1 - pc::Keyboard::kBufferSize);

  std::string typed;
  qb::ResetLineInput();
  pc::bios::SetVideoMode(3);
  // Reads up to the Enter at the end of the paste; that works only if the buffer is refilled from
  // the link while the line is being typed.
  qb::LineInput(typed, 60);
  EXPECT_EQ(typed, line);
  EXPECT_EQ(link.QueuedKeys(), 0u);

  // The link keeps a bounded queue: past it keys are dropped, not stored.
  for (size_t i = 0; i < pc::HostLink::kMaxQueuedKeys + 10; ++i) link.PushKey(pc::keys::Char('x'));
  EXPECT_EQ(link.QueuedKeys(), pc::HostLink::kMaxQueuedKeys);
  // The link is a local and the machine outlives this test, so it is detached before it goes out
  // of scope.
  m.AttachHost(nullptr);
}

TEST(SpeakerTest, ToneAndClickAreHeard) {
  pc::Machine& m = pc::Boot();
  m.audio.StartCapture();
  pc::crt::Sound(660);
  // Channel 2 of the timer drives the speaker from a 1193181 Hz clock; the division drops the
  // remainder, giving 1807.
  EXPECT_EQ(m.pit.ch[2].divisor, 1193181u / 660);
  pc::crt::NoSound();  // at once: still a click of one whole cycle
  m.Advance(20 * pc::kMillisecond);
  m.audio.RenderTo(m.Now());
  const auto& s = m.audio.Captured();
  int nonzero = 0;
  for (int16_t v : s) nonzero += v != 0;
  // One cycle of 660 Hz is 44100 / 660, about 67 frames, or 134 samples in stereo, between the
  // bounds of 120 and 160.
  EXPECT_GT(nonzero, 2 * 60);  // about 1.5 ms of 44.1 kHz stereo
  EXPECT_LT(nonzero, 2 * 80);

  m.audio.ClearCapture();
  pc::crt::Sound(2000);
  pc::crt::Delay(75);
  pc::crt::NoSound();
  m.Advance(10 * pc::kMillisecond);
  m.audio.RenderTo(m.Now());
  int flips = 0;
  // Stepping by two stays on one channel and compares each frame with the one before. A square
  // wave changes sign twice a cycle, so 150 cycles give about 300 flips.
  for (size_t i = 2; i < m.audio.Captured().size(); i += 2)
    flips += (m.audio.Captured()[i] > 0) != (m.audio.Captured()[i - 2] > 0);
  EXPECT_NEAR(flips, 2 * 2000 * 0.075, 10) << "a 2000 Hz square wave for 75 ms";
}

TEST(GraphicsTest, SurfaceComesUpAndCanBeMadeToFail) {
  pc::Boot();
  int driver = pc::graph::InstallUserDriver("SVGA256");
  int mode = 2;
  pc::graph::InitGraph(driver, mode, "C:\\DRIVERS");
  ASSERT_EQ(pc::graph::GraphResult(), pc::graph::grOk);
  // Palette components run from 0 to 63, and 63 must come out as full 0xFF, so colour 7 is
  // 0xFF00FF in the screenshot.
  pc::graph::SetRGBPalette(7, 63, 0, 63);
  pc::graph::PutPixel(639, 479, 7);
  pc::graph::PutPixel(640, 0, 7);  // off the surface: ignored
  const pc::Frame f = host::Screenshot();
  ASSERT_EQ(f.width, 640);
  EXPECT_EQ(f.pixels[479 * 640 + 639], 0xFF00FFu);
  pc::graph::CloseGraph();
  EXPECT_EQ(pc::PC().vga.mode, pc::VideoMode::Text80x25);

  pc::MachineConfig failing;
  failing.graphicsFails = true;
  pc::Boot(failing);
  driver = pc::graph::InstallUserDriver("svga256");
  pc::graph::InitGraph(driver, mode, "");
  // Reading the result resets it, so it is kept in a variable for both checks.
  const int result = pc::graph::GraphResult();
  EXPECT_EQ(result, pc::graph::grNotDetected);
  EXPECT_EQ(pc::graph::GraphErrorMsg(result), "Graphics hardware not detected");
  EXPECT_EQ(pc::graph::GraphResult(), pc::graph::grOk) << "the result is read once";

  // The machine still has failing graphics, yet the answer is a missing driver file: an unknown
  // driver name is reported ahead of the hardware.
  driver = pc::graph::InstallUserDriver("vesa");
  pc::graph::InitGraph(driver, mode, "");
  EXPECT_EQ(pc::graph::GraphResult(), pc::graph::grFileNotFound);
}

// The interface belongs to the machine it was brought up on: a new boot, or
// a power-off and a boot, finds it as at power-on, and a pixel put then
// lands nowhere (under ASan a write into the machine that went would be a
// use after free).
TEST(GraphicsTest, ANewMachineFindsTheInterfaceAsAtPowerOn) {
  for (const bool powerOff : {false, true}) {
    SCOPED_TRACE(powerOff ? "power-off, then boot" : "boot over the machine");
    pc::Boot();
    // Takes a driver number first, so that svga256 gets the next one. After the new boot svga256
    // is installed first and must get one less, which shows the list started afresh.
    pc::graph::InstallUserDriver("vesa");
    int driver = pc::graph::InstallUserDriver("svga256");
    int mode = 2;
    pc::graph::InitGraph(driver, mode, "");
    ASSERT_EQ(pc::graph::GraphResult(), pc::graph::grOk);
    pc::graph::CloseGraph();
    pc::graph::SetRGBPalette(1, 0, 0, 0);  // the interface is down: an error waits
    // Left up on purpose, with no CloseGraph, so the new machine has a live interface to forget.
    pc::graph::InitGraph(driver, mode, "");
    if (powerOff) pc::PowerOff();
    pc::Boot();
    pc::graph::PutPixel(0, 0, 7);
    EXPECT_EQ(pc::graph::GetPixel(0, 0), 0);
    EXPECT_EQ(pc::graph::GraphResult(), pc::graph::grOk) << "no result kept from the machine before";
    EXPECT_EQ(pc::graph::InstallUserDriver("svga256"), driver - 1) << "the drivers forgotten";
  }
  pc::PowerOff();
}

TEST(ProcessorTest, ClassIsAMachineSetting) {
  pc::MachineConfig c;
  c.processor = pc::Processor::i80286;
  pc::Boot(c);
  EXPECT_EQ(pc::ClassifyProcessor(), pc::Processor::i80286);
  pc::Boot();
  EXPECT_EQ(pc::ClassifyProcessor(), pc::Processor::i80486);
}

// The hooks carry no state of their own, so they record their runs here; being global, it is
// cleared when the test starts.
std::string g_hooksRun;
void HookA() { g_hooksRun += 'A'; }
void HookB() { g_hooksRun += 'B'; }

TEST(PowerOffTest, HooksRunOnceWhenTheirMachineGoes) {
  g_hooksRun.clear();
  pc::Boot();
  pc::AtPowerOff(HookA);
  pc::AtPowerOff(HookB);
  // A second registration of the same hook: three calls, but only two letters are expected.
  pc::AtPowerOff(HookA);
  EXPECT_EQ(g_hooksRun, "") << "not before the machine goes";
  pc::Boot();
  EXPECT_EQ(g_hooksRun, "AB") << "a new boot replaces the machine: each hook once";
  pc::Boot();
  EXPECT_EQ(g_hooksRun, "AB") << "the hooks were the old machine's";
  pc::AtPowerOff(HookB);
  // Powering off runs the hooks without a new boot; the one registered since adds a single B.
  pc::PowerOff();
  EXPECT_EQ(g_hooksRun, "ABB");
}

}  // namespace
