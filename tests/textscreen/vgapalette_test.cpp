// The DAC palette read and written whole on the I/O ports, and the wait
// for the start of a vertical retrace.
#include "textscreen/vgapalette.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pc/machine/machine.h"
#include "pc/services/ports.h"

namespace {

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    qb::paletteBuffer.fill(0);
  }
  void TearDown() override { pc::PowerOff(); }

  static int64_t FrameOf(pc::Nanos t) { return pc::PC().vga.FrameAt(t); }
};

TEST_F(PaletteTest, ReadThenWriteLeavesTheDacAsItWas) {
  pc::Machine& m = pc::PC();
  for (size_t i = 0; i < m.vga.dac.size(); ++i) m.vga.dac[i] = uint8_t((i * 5 + i / 7) & 63);
  const pc::Dac before = m.vga.dac;
  // Leave both index registers somewhere else, in the middle of an entry.
  pc::Out(0x3C8, 100);
  pc::Out(0x3C9, before[300]);
  pc::Out(0x3C7, 50);
  pc::In(0x3C9);
  m.ports.logging = true;
  qb::ReadPalette();
  EXPECT_TRUE(std::equal(qb::paletteBuffer.begin(), qb::paletteBuffer.end(), before.begin()));
  qb::WritePalette();
  EXPECT_EQ(m.vga.dac, before);
  size_t reads = 0, writes = 0;
  for (const pc::PortAccess& a : m.ports.log) {
    if (a.port != 0x3C9) continue;
    (a.write ? writes : reads)++;
  }
  EXPECT_EQ(reads, 768u);
  EXPECT_EQ(writes, 768u);
}

TEST_F(PaletteTest, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  pc::Machine& m = pc::PC();
  ASSERT_TRUE(m.vga.InRetrace(m.Now())) << "a retrace is under way at power-on";
  qb::WaitRetrace();
  const pc::Nanos first = m.Now();
  EXPECT_EQ(FrameOf(first), 1) << "not the retrace already under way";
  EXPECT_TRUE(m.vga.InRetrace(first));
  EXPECT_LT(first - pc::PC().vga.RetraceStart(1), 10 * pc::kMicrosecond);
  qb::WaitRetrace();
  EXPECT_EQ(FrameOf(m.Now()), 2) << "two calls are one frame apart";
  EXPECT_LT(m.Now() - pc::PC().vga.RetraceStart(2), 10 * pc::kMicrosecond);
}

}  // namespace
