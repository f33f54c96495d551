// The timer service: what it writes to the timer chip, how often the BIOS
// still gets its tick, and the DOS clock set again from the real-time clock.
#include "sound/timerservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/services/bios.h"
#include "pc/services/dos.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"

namespace {

struct Write {
  uint16_t port;
  uint16_t value;
  bool operator==(const Write&) const = default;
};

std::vector<Write> TimerWrites() {
  std::vector<Write> out;
  for (const pc::PortAccess& a : pc::PC().ports.log)
    if (a.write && (a.port == 0x43 || a.port == 0x40)) out.push_back({a.port, a.value});
  return out;
}

class TimerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    pc::PC().ports.logging = true;
  }
  void TearDown() override {
    qb::TimerService::Remove();
    qb::TimerService::SetCallback(nullptr);
    pc::PowerOff();
  }
};

TEST_F(TimerServiceTest, InstallSetRateAndRemoveProgramTheTimer) {
  qb::TimerService::Install();
  EXPECT_EQ(TimerWrites(), (std::vector<Write>{{0x43, 0x36}, {0x40, 0}, {0x40, 0}}));
  EXPECT_EQ(qb::TimerService::Step(), 65535);
  EXPECT_NE(pc::dos::GetIntVec(8), &pc::bios::TimerInterrupt);

  pc::PC().ports.log.clear();
  qb::TimerService::SetRate(70);
  EXPECT_EQ(TimerWrites(), (std::vector<Write>{{0x43, 0x36}, {0x40, 0x95}, {0x40, 0x42}}));
  EXPECT_EQ(qb::TimerService::Step(), 17045);
  EXPECT_EQ(pc::PC().pit.ch[0].divisor, 17045u);

  pc::PC().ports.log.clear();
  qb::TimerService::Remove();
  EXPECT_EQ(TimerWrites(), (std::vector<Write>{{0x43, 0x36}, {0x40, 0}, {0x40, 0}}));
  EXPECT_EQ(pc::dos::GetIntVec(8), &pc::bios::TimerInterrupt);
  EXPECT_EQ(pc::PC().pit.ch[0].divisor, 65536u);
}

TEST_F(TimerServiceTest, SetRateBeforeInstallIsForgotten) {
  qb::TimerService::SetRate(70);
  EXPECT_TRUE(TimerWrites().empty());
  EXPECT_FALSE(qb::TimerService::Installed());
  qb::TimerService::Install();
  EXPECT_EQ(qb::TimerService::Step(), 65535);
  EXPECT_EQ(pc::PC().pit.ch[0].divisor, 65536u) << "18.2 Hz";
}

TEST_F(TimerServiceTest, DivisorForEachRate) {
  struct Case {
    uint16_t hz, divisor;
  } cases[] = {
      {70, 17045}, {19, 62799}, {1000, 1193},
      // The divisor would not fit in 16 bits: held at 65535.
      {18, 65535}, {1, 65535}, {0, 65535},
  };
  qb::TimerService::Install();
  for (const Case& c : cases) {
    pc::PC().ports.log.clear();
    qb::TimerService::SetRate(c.hz);
    EXPECT_EQ(qb::TimerService::Step(), c.divisor) << c.hz << " Hz";
    EXPECT_EQ(TimerWrites(), (std::vector<Write>{{0x43, 0x36},
                                                 {0x40, uint16_t(c.divisor & 0xFF)},
                                                 {0x40, uint16_t(c.divisor >> 8)}}))
        << c.hz << " Hz";
  }
}

std::vector<uint32_t> g_biosTicksSeen;
void NoteBiosTicks() { g_biosTicksSeen.push_back(pc::PC().biosTicks); }

TEST_F(TimerServiceTest, AtSeventyHertzTheBiosKeepsItsRate) {
  pc::PC().ports.logging = false;
  g_biosTicksSeen.clear();
  qb::TimerService::Install();
  qb::TimerService::SetRate(70);
  qb::TimerService::SetCallback(NoteBiosTicks);
  const uint32_t ticksBefore = pc::PC().biosTicks;
  pc::PC().Advance(60 * pc::kSecond);

  EXPECT_NEAR(double(g_biosTicksSeen.size()), 60 * 70.0, 1);
  EXPECT_NEAR(double(pc::PC().biosTicks - ticksBefore), 60 * 18.2065, 1.5);
  // The saved handler runs on every fourth tick or so: never two ticks in a
  // row, never more than four apart.
  int sinceLast = 0, longest = 0, shortest = 1000;
  for (size_t i = 1; i < g_biosTicksSeen.size(); ++i) {
    ++sinceLast;
    if (g_biosTicksSeen[i] == g_biosTicksSeen[i - 1]) continue;
    EXPECT_EQ(g_biosTicksSeen[i], g_biosTicksSeen[i - 1] + 1);
    if (i > 4) longest = std::max(longest, sinceLast), shortest = std::min(shortest, sinceLast);
    sinceLast = 0;
  }
  EXPECT_EQ(shortest, 3);
  EXPECT_EQ(longest, 4);
}

TEST_F(TimerServiceTest, RightAfterInstallTheBiosTickIsPassedOn) {
  pc::PC().ports.logging = false;
  qb::TimerService::Install();
  const uint32_t ticksBefore = pc::PC().biosTicks;
  pc::PC().Advance(60 * pc::kSecond);
  // Step 65535: one tick in 65536 is not passed on.
  EXPECT_NEAR(double(pc::PC().biosTicks - ticksBefore), 60 * 18.2065, 1.5);
}

int g_depth = 0, g_deepest = 0, g_calls = 0;
void ReenablingCallback() {
  ++g_calls;
  g_deepest = std::max(g_deepest, ++g_depth);
  // Acknowledges the tick and lets interrupts in while it works on.
  pc::Out(0x20, 0x20);
  pc::EnableInterrupts();
  pc::PC().Advance(20 * pc::kMillisecond);
  --g_depth;
}

TEST_F(TimerServiceTest, ACallbackIsNeverEnteredTwice) {
  pc::PC().ports.logging = false;
  g_depth = g_deepest = g_calls = 0;
  qb::TimerService::Install();
  qb::TimerService::SetRate(70);
  qb::TimerService::SetCallback(ReenablingCallback);
  const int64_t ticksBefore = pc::PC().pit.ch[0].ticks;
  pc::PC().Advance(pc::kSecond);
  EXPECT_EQ(g_deepest, 1);
  EXPECT_GT(g_calls, 0);
  EXPECT_LT(g_calls, pc::PC().pit.ch[0].ticks - ticksBefore) << "ticks during the callback skip it";
}

struct ClockCase {
  int year, month, day, hour, minute, second;
  int dosYear, dosMonth, dosDay;  // what DOS shows afterwards
};

class ResyncClockTest : public ::testing::TestWithParam<ClockCase> {
 protected:
  void TearDown() override { pc::PowerOff(); }
};

TEST_P(ResyncClockTest, CopiesTheRealTimeClockIntoDos) {
  const ClockCase& c = GetParam();
  pc::MachineConfig config;
  std::tm t{};
  t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day;
  t.tm_hour = c.hour, t.tm_min = c.minute, t.tm_sec = c.second;
  config.clockAtBoot = t;
  pc::Boot(config);
  ASSERT_TRUE(pc::dos::SetDate(2001, 2, 3));
  ASSERT_TRUE(pc::dos::SetTime(1, 2, 3, 4));
  pc::PC().ports.logging = true;

  qb::ResyncClock();

  const pc::dos::Date d = pc::dos::GetDate();
  const pc::dos::Time tm = pc::dos::GetTime();
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, c.dosYear * 10000 + c.dosMonth * 100 + c.dosDay);
  EXPECT_EQ(tm.hour * 10000 + tm.minute * 100 + tm.second, c.hour * 10000 + c.minute * 100 + c.second);
  EXPECT_EQ(tm.hundredths, 0);
  std::vector<uint16_t> registers;
  for (const pc::PortAccess& a : pc::PC().ports.log)
    if (a.write && a.port == 0x70) registers.push_back(a.value);
  EXPECT_EQ(registers, (std::vector<uint16_t>{0, 2, 4, 7, 8, 9})) << "no century register";
}

INSTANTIATE_TEST_SUITE_P(Years, ResyncClockTest,
                         ::testing::Values(ClockCase{1997, 8, 1, 14, 5, 9, 1997, 8, 1},
                                           // Year register 05 reads as 1905, which DOS refuses.
                                           ClockCase{2005, 3, 4, 10, 20, 30, 2001, 2, 3}),
                         [](const ::testing::TestParamInfo<ClockCase>& param) {
                           return "In" + std::to_string(param.param.year);
                         });

}  // namespace
