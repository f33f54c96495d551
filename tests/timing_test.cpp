// Virtual time: retraces, delays, the timer interrupt and the BIOS tick.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

int g_ticks = 0;
uint32_t g_accumulator = 0;
uint32_t g_step = 0;
pc::dos::InterruptHandler g_saved = nullptr;

// A handler that speeds the timer up yet hands the BIOS its ticks at the
// usual average, as a program's timer service does.
void ChainingHandler() {
  ++g_ticks;
  g_accumulator += g_step;
  if (g_accumulator >= 65536) {
    g_accumulator -= 65536;
    g_saved();
  } else {
    pc::Out(0x20, 0x20);
  }
}

void ProgramTimer(uint16_t divisor) {
  pc::DisableInterrupts();
  pc::Out(0x43, 0x36);
  pc::Out(0x40, uint8_t(divisor));
  pc::Out(0x40, uint8_t(divisor >> 8));
  pc::EnableInterrupts();
}

TEST(TimingTest, SeventyRetracesASecond) {
  pc::Machine& m = pc::Boot();
  m.Advance(pc::kSecond);
  const uint64_t before = m.vga.Frames();
  int seen = 0;
  while (m.Now() < 11 * pc::kSecond) {
    while (pc::In(0x3DA) & 8) {
    }
    while (!(pc::In(0x3DA) & 8)) {
    }
    ++seen;
  }
  EXPECT_EQ(seen, 700);
  EXPECT_EQ(m.vga.Frames() - before, 700u);
}

TEST(TimingTest, DelayAdvancesExactly) {
  pc::Machine& m = pc::Boot();
  m.Advance(123456);
  const pc::Nanos start = m.Now();
  pc::crt::Delay(1000);
  EXPECT_EQ(m.Now() - start, pc::kSecond);
}

TEST(TimingTest, TimerInterruptRateFollowsTheDivisor) {
  pc::Machine& m = pc::Boot();
  g_ticks = 0;
  g_accumulator = 0;
  g_step = 17045;
  g_saved = pc::dos::GetIntVec(8);
  pc::dos::SetIntVec(8, ChainingHandler);
  ProgramTimer(17045);
  const uint32_t biosBefore = pc::bios::TickCount();
  const pc::Nanos start = m.Now();
  m.Advance(1000 * pc::kSecond);
  EXPECT_NEAR(g_ticks / 1000.0, 70.0019, 0.002);
  EXPECT_NEAR((pc::bios::TickCount() - biosBefore) / 1000.0, 18.2065, 0.002);
  EXPECT_EQ(m.Now() - start, 1000 * pc::kSecond);
}

TEST(TimingTest, BiosTickAtPowerOnRate) {
  pc::Machine& m = pc::Boot();
  m.Advance(1000 * pc::kSecond);
  EXPECT_NEAR(pc::bios::TickCount() / 1000.0, 18.2065, 0.002);
}

TEST(TimingTest, DisabledInterruptsWaitAndUnacknowledgedOnesBlock) {
  pc::Machine& m = pc::Boot();
  g_ticks = 0;
  pc::dos::SetIntVec(8, [] { ++g_ticks; });  // never acknowledges
  pc::DisableInterrupts();
  m.Advance(pc::kSecond);
  EXPECT_EQ(g_ticks, 0);
  pc::EnableInterrupts();
  EXPECT_EQ(g_ticks, 1) << "the held request arrives once interrupts are on";
  m.Advance(pc::kSecond);
  EXPECT_EQ(g_ticks, 1) << "no end of interrupt, no further timer interrupts";
  pc::Out(0x20, 0x20);
  m.Advance(pc::kSecond);
  EXPECT_GE(g_ticks, 2);
}

TEST(TimingTest, PortLogRecordsWordWritesAsOne) {
  pc::Machine& m = pc::Boot();
  m.ports.logging = true;
  ProgramTimer(17045);
  pc::OutW(0x3D4, 0x050C);
  ASSERT_EQ(m.ports.log.size(), 4u);
  EXPECT_EQ(m.ports.log[0].port, 0x43);
  EXPECT_EQ(m.ports.log[1].value, 0x95);
  EXPECT_EQ(m.ports.log[2].value, 0x42);
  EXPECT_TRUE(m.ports.log[3].word);
  EXPECT_EQ(m.ports.log[3].value, 0x050C);
  EXPECT_EQ(m.vga.crtc[0x0C], 5);
}

TEST(TimingTest, CmosClockInBcdFromTheBootTime) {
  std::tm t{};
  t.tm_year = 97, t.tm_mon = 7, t.tm_mday = 1, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
  pc::MachineConfig config;
  config.clockAtBoot = t;
  pc::Machine& m = pc::Boot(config);
  auto reg = [](uint8_t r) {
    pc::Out(0x70, r);
    return pc::In(0x71);
  };
  EXPECT_EQ(reg(0), 0x09);
  EXPECT_EQ(reg(2), 0x05);
  EXPECT_EQ(reg(4), 0x14);
  EXPECT_EQ(reg(7), 0x01);
  EXPECT_EQ(reg(8), 0x08);
  EXPECT_EQ(reg(9), 0x97);
  m.Advance(2 * pc::kSecond);
  EXPECT_EQ(reg(0), 0x11);
}

}  // namespace
