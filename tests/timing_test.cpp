// Virtual time: retraces, delays, the timer interrupt and the BIOS tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"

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

// Real time as the browser has it: its worklet keeps tens of milliseconds
// of sound waiting, so the PC waits for the wall clock at the edges a
// program sees (a retrace's end, a timer tick) and renders the sound's
// steps up to them at once, never waiting for one of those alone. The
// host's sleeper notes the first wait and asks the PC to quit, so the test
// itself waits for nothing.
struct FirstWait {
  pc::Machine* machine = nullptr;
  pc::HostLink* link = nullptr;
  pc::Nanos until = -1;    // what the PC waits for (its time)
  pc::Nanos nextEdge = 0;  // its next retrace edge or timer tick then
};

void NoteFirstWait(void* context, int64_t nanos, bool /*untilInput*/) {
  auto* w = static_cast<FirstWait*>(context);
  if (w->until < 0) {
    w->until = w->machine->WallNow() + nanos;
    w->nextEdge = std::min(w->machine->vga.NextEdge(), w->machine->pit.NextTick());
  }
  w->link->RequestQuit();
}

TEST(TimingTest, SoundAheadOfTheWallClockWaitsOnlyAtEdgesAProgramSees) {
  for (const bool idle : {false, true}) {
    pc::MachineConfig config;
    config.time = pc::TimeMode::Real;
    config.soundAheadOfWall = true;
    pc::Machine& m = pc::Boot(config);
    pc::HostLink link;
    link.audioOpen = true;
    FirstWait wait{&m, &link};
    link.SetSleeper(&NoteFirstWait, &wait);
    m.AttachHost(&link);
    m.Service();  // the sound's ring attached: its steps are due from here
    bool quit = false;
    try {
      if (idle)
        for (;;) m.IdleForInput();
      else
        m.Advance(pc::kSecond);
    } catch (const pc::HostQuit&) {
      quit = true;
    }
    EXPECT_TRUE(quit);
    ASSERT_GE(wait.until, 0) << "idle: " << idle;
    // The wait is for that edge (the sleeper reads the clock a little later
    // than the PC did), not for a step of the sound some milliseconds before.
    EXPECT_GE(wait.until, wait.nextEdge) << "idle: " << idle;
    EXPECT_LT(wait.until - wait.nextEdge, pc::kMillisecond) << "idle: " << idle;
    m.AttachHost(nullptr);
  }
}

// A host that wakes once a frame: the timer's ticks (here a thousand a
// second), the retrace's start and the program's own waits run ahead of
// the wall clock, so whatever the program does, the first wait is for the
// end of a retrace.
TEST(TimingTest, FramesOnlyWaitForTheWallClockAsARetraceEnds) {
  enum class Doing { Delay, WaitForKey, PollRetrace };
  for (const Doing doing : {Doing::Delay, Doing::WaitForKey, Doing::PollRetrace}) {
    pc::MachineConfig config;
    config.time = pc::TimeMode::Real;
    config.soundAheadOfWall = true;
    config.wallAtFramesOnly = true;
    pc::Machine& m = pc::Boot(config);
    ProgramTimer(1193);
    pc::HostLink link;
    link.audioOpen = true;
    FirstWait wait{&m, &link};
    link.SetSleeper(&NoteFirstWait, &wait);
    m.AttachHost(&link);
    m.Service();
    try {
      switch (doing) {
        case Doing::Delay:
          m.Advance(pc::kSecond);
          break;
        case Doing::WaitForKey:
          for (;;) m.IdleForInput();
        case Doing::PollRetrace:
          for (;;) {
            while (!(pc::In(0x3DA) & 8)) {
            }
            while (pc::In(0x3DA) & 8) {
            }
          }
      }
    } catch (const pc::HostQuit&) {
    }
    const int i = int(doing);
    ASSERT_GE(wait.until, 0) << i;
    // The sleeper reads the clock a little later than the PC did: well
    // within the frame (14 ms), past the ticks it ran ahead through.
    EXPECT_GE(wait.until, m.vga.NextRetraceEnd()) << i;
    EXPECT_LT(wait.until - m.vga.NextRetraceEnd(), 5 * pc::kMillisecond) << i;
    m.AttachHost(nullptr);
  }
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

// A retrace paced by a display: the refresh rate picked for it, the PC's
// retraces on a display's refresh grid, and a retrace that keeps in step
// with the refreshes a window reports.
TEST(RefreshTest, RetracesPerDisplayRefreshNearestToSeventyHertz) {
  const struct {
    double hz;
    int perRetrace;
  } cases[] = {{60, 1}, {59.94, 1}, {75, 1}, {85, 1}, {100, 2}, {120, 2}, {144, 2}, {165, 2}, {240, 3}, {360, 5}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(pc::RefreshesPerRetrace(c.hz), c.perRetrace) << c.hz;

  pc::MachineConfig config;
  config.refreshHz = 144;
  config.refreshesPerRetrace = 2;
  pc::Machine& m = pc::Boot(config);
  for (int64_t n = 0; n < 1000; ++n) ASSERT_EQ(m.vga.RetraceStart(n), pc::ScaleTime(2 * n, pc::kSecond, 144)) << n;
  m.AdvanceTo(10 * pc::kSecond);
  EXPECT_EQ(m.vga.Frames(), 721u) << "72 a second, and the one at power-on";
}

TEST(RefreshTest, TheRetraceFollowsTheRefreshesAWindowReports) {
  const struct {
    const char* name;
    double saidHz;     // what the display says it runs at (0: unknown)
    double trueHz;     // what it runs at
    int reportEvery;   // refreshes between reports
    int perRetrace;    // what the lock should settle on
  } cases[] = {
      {"a 60 Hz display a little slow", 60, 59.94, 1, 1},
      {"a display that does not say, 60 Hz", 0, 60.02, 1, 1},
      // Only every other refresh shows a new frame: as far as the lock can
      // tell a 72 Hz display, which is what the retrace needs.
      {"a display that does not say, 144 Hz, every other refresh shown", 0, 144, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::VsyncLock lock(c.saidHz, c.saidHz > 0 ? pc::RefreshesPerRetrace(c.saidHz) : 1);
    const double period = 1e9 / c.trueHz;
    const double phase = 3.3e6;
    uint32_t noise = 1;
    for (int k = 0; k < 600; k += c.reportEvery) {
      noise = noise * 1103515245 + 12345;
      const double jitter = (double(noise >> 16 & 0xFFFF) / 65536 - 0.5) * 400e3;  // +-0.2 ms
      lock.Refreshed(pc::Nanos(phase + k * period + jitter));
    }
    ASSERT_TRUE(lock.Locked());
    EXPECT_NEAR(lock.RetracePeriodNanos(), c.perRetrace * period, period * 0.002);
    // A retrace scheduled anywhere is drawn toward half a millisecond after
    // the reported refresh nearest it, at most an eighth of the time between
    // two of them at a time.
    const double gap = period * c.reportEvery;
    const double at = phase + 700 * period;
    for (const double from : {0.3, 0.7}) {
      pc::Nanos retrace = pc::Nanos(at + gap * from);
      for (int step = 0; step < 8; ++step) {
        const pc::Nanos moved = lock.Target(retrace);
        EXPECT_LE(std::abs(double(moved - retrace)), gap / 8 * 1.002);
        retrace = moved;
      }
      const double refresh = from < 0.5 ? at : at + gap;
      EXPECT_NEAR(double(retrace), refresh + double(pc::VsyncLock::kAfterRefresh), 0.3e6) << from;
    }
  }
}

}  // namespace
