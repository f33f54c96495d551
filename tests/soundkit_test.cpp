// The sound kit on the emulated cards, heard through the PC's captured
// stream on virtual time: which configurations answer, what each card type
// plays, music volume, cues on voice 3, and the kit switched off.
#include "sound/soundkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/browser/sound_in_use.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "sound/loaders.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "support/soundfiles.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

constexpr size_t kRate = 44100;

qb::SoundConfig Card(uint8_t type, uint16_t rate = 44100) {
  if (type == 5) return {5, 0, 0x240, 11, 3, rate};
  return {type, 0, 0x220, 7, 1, rate};
}

// Order entries: `head`, then `skips` entries 0xFE, then `tail`.
std::vector<uint8_t> Orders(std::vector<uint8_t> head, size_t skips = 0, const std::vector<uint8_t>& tail = {}) {
  head.insert(head.end(), skips, 0xFE);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A module of four patterns of one second each (64 rows of one tick at
// tempo 160), pattern p holding one note an octave above pattern p - 1, so
// the pitch heard says which pattern plays; pattern 0 may end with a
// position jump.
std::string OrderModule(const std::vector<uint8_t>& orders, uint16_t count, uint16_t restart = 0, int jump = -1) {
  Song song;
  song.orderList = orders;
  song.orders = count;
  song.restart = restart;
  song.patterns = 4;
  song.speed = 1;
  song.tempo = 160;
  Instrument inst;
  inst.data = Square(2000, 40);
  inst.rate = 22050;
  std::string chunks = Chunk("SONG", song.Payload()) + Chunk("INST", inst.Payload());
  for (int p = 0; p < 4; ++p) chunks += Chunk("PATT", Pattern(1, uint8_t(25 + 12 * p), 0, p == 0 ? jump : -1));
  return DsmfForm(chunks);
}

class SoundKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boot();
    Put("music.mod", PlayingModule(Square(2000, 40), 49, 22050));
    Wave cue;
    cue.rate = 22050;
    cue.data = std::string(Square(11025, 50, 60));  // half a second at 441 Hz
    for (char& c : cue.data) c = char(uint8_t(c) ^ 0x80);  // WAVE data is unsigned
    Put("cue.wav", cue.Bytes());
  }
  void TearDown() override {
    Stop();
    pc::PowerOff();
  }
  void Boot() {
    pc::Boot();
    qb::SoundKit::Shutdown();
    qb::TimerService::Remove();
    pc::dos::SetIssueDirectory(dir_.path());
  }
  void Put(const std::string& name, const std::string& bytes) { dir_.Put(name, bytes); }

  struct Voices {
    uint16_t channels;
    uint8_t masterVolume;
  };

  // Music started as the viewer starts it (SetVoices with the song header's
  // values, unless given), the PC's output captured.
  void Start(const qb::SoundConfig& config, const std::string& module = "music.mod",
             std::optional<Voices> voices = {}) {
    ASSERT_EQ(qb::SoundKit::Initialise(config), 0);
    module_ = qb::LoadModule(module, 0);
    ASSERT_NE(module_, nullptr) << qb::soundError;
    const Voices v = voices.value_or(Voices{module_->ChannelCount(), module_->MasterVolume()});
    qb::SoundKit::SetVoices(v.channels, v.masterVolume);
    EXPECT_EQ(qb::SoundKit::StartMusic(module_), 0);
    qb::TimerService::Install();
    qb::TimerService::SetRate(70);
    qb::TimerService::SetCallback(qb::SoundKit::Poll);
    pc::PC().audio.StartCapture();
  }
  void Stop() {
    qb::SoundKit::StopMusic();
    qb::FreeSample(cue_);
    qb::FreeModule(module_);
    qb::TimerService::Remove();
    qb::SoundKit::Shutdown();
  }
  static void RunTo(double seconds) { pc::PC().AdvanceTo(pc::Nanos(seconds * pc::kSecond)); }
  static std::vector<int16_t> Captured() { return pc::PC().audio.Captured(); }
  static size_t Frame(double seconds) { return size_t(seconds * kRate); }

  // Which pattern of an OrderModule sounds in the middle of second `second`
  // (-1: silence), from the pitch: pattern 0 is two octaves below the
  // 551 Hz of the square wave at its rate.
  static int PatternAt(const std::vector<int16_t>& audio, int second) {
    const size_t from = Frame(second + 0.2), to = Frame(second + 0.8);
    if (Rms(audio, from, to) < 100.0) return -1;
    int crossings = 0;
    for (size_t f = from + 1; f < to; ++f) crossings += (audio[f * 2] >= 0) != (audio[f * 2 - 2] >= 0);
    const double hz = crossings / 2.0 / 0.6;
    return int(std::lround(std::log2(hz / (22050.0 / 40 / 4))));
  }

  // A run of `seconds` with music on `config`, `action` done at 1 s.
  std::vector<int16_t> Play(const qb::SoundConfig& config, double seconds,
                            const std::function<void()>& action = {}) {
    Boot();
    Start(config);
    if (action) {
      RunTo(1.0);
      action();
    }
    RunTo(seconds);
    std::vector<int16_t> out = Captured();
    Stop();
    return out;
  }

  // `seconds` of a module on the Sound Blaster 16.
  std::vector<int16_t> PlayModule(const std::string& bytes, double seconds, std::optional<Voices> voices = {}) {
    Put("song.mod", bytes);
    Boot();
    Start(Card(4), "song.mod", voices);
    RunTo(seconds);
    std::vector<int16_t> out = Captured();
    Stop();
    return out;
  }

  TempIssueDirectory dir_{"qb-kit"};
  qb::ModuleRecord* module_ = nullptr;
  qb::SampleRecord* cue_ = nullptr;
};

TEST_F(SoundKitTest, OnlyTheCardsAsWiredAnswer) {
  const struct {
    qb::SoundConfig config;
    bool answers;
    uint16_t storage;
  } cases[] = {
      {{0, 0, 0x000, 0, 0, 0}, true, 2},  // silent: whatever the other bytes hold
      {{0, 9, 0x999, 99, 9, 1}, true, 2},
      {{6, 0, 0x220, 7, 1, 22050}, true, 2},
      {{255, 0, 0x240, 11, 3, 44100}, true, 2},
      {{1, 0, 0x220, 7, 1, 22050}, true, 1},
      {{2, 0, 0x220, 7, 1, 44100}, true, 1},
      {{3, 0, 0x220, 7, 1, 22050}, true, 1},
      {{4, 0, 0x220, 7, 1, 44100}, true, 1},
      {{4, 0, 0x230, 7, 1, 44100}, false, 0},
      {{4, 0, 0x220, 5, 1, 44100}, false, 0},
      {{4, 0, 0x220, 7, 3, 44100}, false, 0},
      {{2, 0, 0x240, 11, 3, 44100}, false, 0},  // the Ultrasound's port
      {{5, 0, 0x240, 11, 3, 44100}, true, 2},
      {{5, 0, 0x220, 7, 1, 44100}, false, 0},
      {{5, 0, 0x240, 7, 3, 44100}, false, 0},
      {{5, 0, 0x240, 11, 1, 44100}, false, 0},
      {{5, 0, 0x250, 11, 3, 44100}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.config.cardType) << " at " << std::hex << c.config.ioPort << std::dec
                                    << " irq " << int(c.config.irqLine) << " dma " << int(c.config.dmaChannel));
    Boot();
    EXPECT_EQ(qb::SoundKit::Initialise(c.config) == 0, c.answers);
    EXPECT_EQ(qb::SoundKit::Initialised(), c.answers);
    EXPECT_EQ(qb::SoundKit::SampleStorage(), c.storage);
    if (c.answers) {
      EXPECT_NE(qb::SoundKit::Initialise(c.config), 0) << "already initialised";
    }
    qb::SoundKit::Shutdown();
    EXPECT_FALSE(qb::SoundKit::Initialised());
  }
}

TEST_F(SoundKitTest, EachCardTypePlaysInItsOwnFormat) {
  const struct {
    uint8_t type;
    uint16_t mixRate;
    double minRate, maxRate;
    int channels, bits;
  } cases[] = {
      {1, 8000, 8000, 8000, 1, 8},   {1, 44100, 21000, 22050, 1, 8}, {2, 44100, 43000, 44100, 1, 8},
      {2, 11025, 10800, 11025, 1, 8}, {3, 22050, 21000, 22050, 2, 8}, {3, 44100, 21000, 22050, 2, 8},
      {4, 44100, 44100, 44100, 2, 16}, {4, 16000, 16000, 16000, 2, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << c.mixRate);
    Boot();
    ASSERT_EQ(qb::SoundKit::Initialise(Card(c.type, c.mixRate)), 0);
    const pc::SoundBlaster& sb = pc::PC().soundBlaster;
    EXPECT_TRUE(sb.Playing());
    EXPECT_GE(sb.Rate(), c.minRate);
    EXPECT_LE(sb.Rate(), c.maxRate);
    EXPECT_EQ(sb.Channels(), c.channels);
    EXPECT_EQ(sb.Bits(), c.bits);
    qb::SoundKit::Shutdown();
    EXPECT_FALSE(sb.Playing());
  }
  Boot();
  ASSERT_EQ(qb::SoundKit::Initialise(Card(5, 8000)), 0);
  EXPECT_DOUBLE_EQ(pc::PC().ultrasound.Rate(), 44100.0) << "the card mixes at its own rate";
}

// What a page shows beside the picture: the card that plays, and how.
TEST_F(SoundKitTest, TheHostSaysWhatTheCardPlays) {
  const struct {
    uint8_t type;
    uint16_t mixRate;
    const char* words;
  } cases[] = {
      {0, 44100, ""},
      {1, 16000, "Sound Blaster: 8-bit mono, 15873 Hz"},  // the nearest time constant
      {3, 22050, "Sound Blaster: 8-bit stereo, 21739 Hz"},
      {4, 44100, "Sound Blaster: 16-bit stereo, 44100 Hz"},
      {5, 22050, "Gravis Ultrasound: 44100 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " at " << c.mixRate);
    Boot();
    EXPECT_EQ(host::SoundInUse(pc::PC()), "") << "before the kit starts";
    ASSERT_EQ(qb::SoundKit::Initialise(Card(c.type, c.mixRate)), 0);
    EXPECT_EQ(host::SoundInUse(pc::PC()), c.words);
    qb::SoundKit::Shutdown();
    EXPECT_EQ(host::SoundInUse(pc::PC()), "") << "after the kit is shut down";
  }
}

TEST_F(SoundKitTest, MusicIsHeardOnEveryCardAndNotOnTheSilentDriver) {
  for (uint8_t type : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(int(type));
    const auto audio = Play(Card(type, type == 1 || type == 3 ? 22050 : 44100), 2.0);
    EXPECT_GT(Rms(audio, Frame(0.5), Frame(2.0)), 1000.0);
  }
  for (uint8_t type : {0, 6, 255}) {
    SCOPED_TRACE(int(type));
    const auto audio = Play(Card(type), 1.0);
    EXPECT_EQ(Rms(audio, 0, Frame(1.0)), 0.0);
  }
}

TEST_F(SoundKitTest, AnEightKilohertzCardHasNothingAboveFourKilohertz) {
  // White noise played an octave up: energy right up to each card's limit.
  Put("music.mod", PlayingModule(Noise(20000), 61, 22050));
  const auto low = Play(Card(1, 8000), 1.5);
  const auto full = Play(Card(4, 44100), 1.5);
  EXPECT_GT(Rms(low, Frame(0.5), Frame(1.5)), 500.0);
  EXPECT_LT(EnergyAbove(low, Frame(0.5), 15, 4100.0), 1e-5);
  EXPECT_GT(EnergyAbove(full, Frame(0.5), 15, 4100.0), 0.3);
}

TEST_F(SoundKitTest, MusicVolumeAppliesAtOnceByItsRatio) {
  for (uint8_t type : {4, 5}) {
    SCOPED_TRACE(int(type));
    const auto full = Play(Card(type), 2.0);
    const auto quiet = Play(Card(type), 2.0, [] { qb::SoundKit::SetMusicVolume(30); });
    EXPECT_EQ(Rms(full, 0, Frame(1.0)), Rms(quiet, 0, Frame(1.0)));
    // At once: within what the card has queued.
    const double ratio = Rms(quiet, Frame(1.03), Frame(2.0)) / Rms(full, Frame(1.03), Frame(2.0));
    EXPECT_NEAR(ratio, 30.0 / 255.0, 0.002);
  }
}

TEST_F(SoundKitTest, ACueOnVoiceThreeAddsToTheMusicAtItsPeriod) {
  for (uint8_t type : {4, 5}) {
    SCOPED_TRACE(int(type));
    const auto music = Play(Card(type), 2.0);
    const auto withCue = Play(Card(type), 2.0, [this] {
      cue_ = qb::LoadSample("cue.wav", 0);
      ASSERT_NE(cue_, nullptr) << qb::soundError;
      qb::SoundKit::PlaySample(cue_, 3);
    });
    ASSERT_EQ(withCue.size(), music.size());
    std::vector<int16_t> cue(music.size());
    for (size_t i = 0; i < music.size(); ++i) cue[i] = int16_t(withCue[i] - music[i]);
    EXPECT_EQ(Rms(cue, 0, Frame(1.0)), 0.0);
    EXPECT_GT(Rms(cue, Frame(1.05), Frame(1.45)), 1000.0);
    EXPECT_LT(Rms(cue, Frame(1.6), Frame(2.0)), 1.0) << "half a second, then the music alone";
    // 441 Hz: 22050 Hz (period 162) over 50 samples.
    int crossings = 0;
    for (size_t f = Frame(1.1) + 1; f < Frame(1.4); ++f) crossings += (cue[f * 2] >= 0) != (cue[f * 2 - 2] >= 0);
    EXPECT_NEAR(crossings / 0.3 / 2, 3579364.0 / 162 / 50, 5);
  }
}

// A cue waits for the next Poll (at most one 70 Hz tick), then for what the
// card holds ahead of it: a slice and a quarter right after a Poll, a
// quarter by the next one.
TEST_F(SoundKitTest, ACueStartedAnyTimeIsHeardWithinATickAndAQuarter) {
  const auto music = Play(Card(4), 1.2);
  double latest = 0;
  for (int k = 0; k < 8; ++k) {
    const double start = 1.0 + k * 0.0018;  // across one tick
    Boot();
    Start(Card(4));
    RunTo(start);
    cue_ = qb::LoadSample("cue.wav", 0);
    ASSERT_NE(cue_, nullptr) << qb::soundError;
    qb::SoundKit::PlaySample(cue_, 3);
    RunTo(1.2);
    const std::vector<int16_t> withCue = Captured();
    Stop();
    size_t f = Frame(start);
    while (f < music.size() / 2 && withCue[f * 2] == music[f * 2] && withCue[f * 2 + 1] == music[f * 2 + 1]) ++f;
    latest = std::max(latest, double(f) / kRate - start);
  }
  EXPECT_LT(latest, (1.0 + 0.25) / 70 + 0.001);
  EXPECT_GT(latest, 1.0 / 70 * 0.75) << "the cue really waited for a Poll";
}

// A looped instrument played as a cue keeps to its loop whatever the step:
// the step of a short period passes a short loop many times in one output
// sample. Before the loop the data is -100, in it +100, so once the loop is
// reached every output sample is the loop's level.
TEST_F(SoundKitTest, ALoopedCueStaysInItsLoopHoweverLongAStep) {
  struct LoopCase {
    uint32_t loopStart;
    uint16_t period;  // 3579364 / period samples a second against the card's 44100
  };
  const LoopCase cases[] = {
      {10, 1},     // the fuzzer's find: 81 samples a step on a 54-sample loop
      {63, 1},     // a one-sample loop
      {62, 7},     // 11.6 a step on a loop of 2
      {57, 81},    // a step of about one sample
      {10, 5000},  // many output samples a step
      {0, 2},      // the whole sample looped
  };
  for (uint8_t type : {1, 4, 5}) {
    for (const LoopCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "card " << int(type) << ", loop " << c.loopStart << "-64, period "
                                      << c.period);
      Instrument inst;
      inst.data = std::string(c.loopStart, char(-100)) + std::string(64 - c.loopStart, char(100));
      inst.loopStart = c.loopStart;
      inst.period = c.period;
      Song song;
      Put("cue.mod", DsmfForm(Chunk("SONG", song.Payload()) + Chunk("INST", inst.Payload())));
      Boot();
      ASSERT_EQ(qb::SoundKit::Initialise(Card(type)), 0);
      module_ = qb::LoadModule("cue.mod", 0);
      ASSERT_NE(module_, nullptr) << qb::soundError;
      qb::TimerService::Install();
      qb::TimerService::SetRate(70);
      qb::TimerService::SetCallback(qb::SoundKit::Poll);
      pc::PC().audio.StartCapture();
      qb::SoundKit::PlaySample(module_->instruments[0], 3);
      RunTo(0.5);
      const std::vector<int16_t> out = Captured();
      Stop();
      const auto [low, high] = std::minmax_element(out.begin() + ptrdiff_t(Frame(0.1)) * 2, out.end());
      EXPECT_GT(*low, 1000) << "the loop's level throughout, never the data before it";
      EXPECT_LE(*high - *low, *low / 50) << "a steady level";
    }
  }
}

TEST_F(SoundKitTest, CuesOnOtherVoicesOrEmptyHandlesChangeNothing) {
  const auto music = Play(Card(4), 1.5);
  const auto ignored = Play(Card(4), 1.5, [this] {
    cue_ = qb::LoadSample("cue.wav", 0);
    qb::SoundKit::PlaySample(cue_, 4);
    qb::SoundKit::PlaySample(cue_, 0xFFFF);
    qb::SoundKit::PlaySample(nullptr, 3);  // a cue that failed to load
  });
  EXPECT_EQ(ignored, music);
}

TEST_F(SoundKitTest, FreeingAPlayingCueSilencesIt) {
  for (uint8_t type : {4, 5}) {
    SCOPED_TRACE(int(type));
    const auto music = Play(Card(type), 2.0);
    const auto freed = Play(Card(type), 2.0, [this] {
      cue_ = qb::LoadSample("cue.wav", 0);
      qb::SoundKit::PlaySample(cue_, 3);
      RunTo(1.1);
      qb::FreeSample(cue_);
    });
    std::vector<int16_t> diff(music.size());
    for (size_t i = 0; i < music.size(); ++i) diff[i] = int16_t(freed[i] - music[i]);
    EXPECT_GT(Rms(diff, Frame(1.03), Frame(1.09)), 1000.0);
    EXPECT_EQ(Rms(diff, Frame(1.15), Frame(2.0)), 0.0);
  }
}

// Order lists the player would read its own way (0xFF its end, a count over
// 128 refused, bytes 34-35 its restart position): the kit plays from order
// 0, skips every entry with the top bit set, takes the count's low 8 bits
// and goes back to order 0 after the last.
TEST_F(SoundKitTest, TheOrderListPlaysAsTheKitReadsIt) {
  const struct {
    const char* what;
    std::vector<uint8_t> orders;
    uint16_t count, restart;
    int jump;                // a position jump at the end of pattern 0
    std::vector<int> heard;  // the pattern at each second (-1: silence)
  } cases[] = {
      {"0xFF is skipped", Orders({0, 0xFF, 1, 2}), 4, 0, -1, {0, 1, 2, 0, 1, 2}},
      {"every entry with the top bit is skipped", Orders({0x80, 0, 0xFE, 1, 0xC5, 2, 0x81}), 7, 0, -1,
       {0, 1, 2, 0, 1}},
      {"count 0x010E: 14 orders", Orders({0, 1}, 11, {2, 3}), 0x010E, 0, -1, {0, 1, 2, 0, 1, 2}},
      {"count 0x00FF: the list's 128 entries", Orders({0}, 126, {1}), 0x00FF, 0, -1, {0, 1, 0, 1}},
      {"a restart position means nothing", Orders({0, 1, 2}), 3, 2, -1, {0, 1, 2, 0, 1, 2}},
      {"nor one over 128", Orders({0, 1, 2}), 3, 200, -1, {0, 1, 2, 0}},
      {"a position jump counts skipped entries", Orders({0, 0xFF, 1, 2}), 4, 0, 3, {0, 2, 0, 2}},
      {"every entry skipped", Orders({0x80, 0xFF}), 2, 0, -1, {-1, -1}},
      {"count 0x0100: no orders", Orders({0, 1}), 0x0100, 0, -1, {-1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto audio = PlayModule(OrderModule(c.orders, c.count, c.restart, c.jump), double(c.heard.size()));
    std::vector<int> heard;
    for (size_t second = 0; second < c.heard.size(); ++second) heard.push_back(PatternAt(audio, int(second)));
    EXPECT_EQ(heard, c.heard);
  }
}

// The voices SetVoices gives, limited to 4, are the module's channels that
// are heard, whatever the song header's channel count.
TEST_F(SoundKitTest, SetVoicesLimitsTheChannelsHeard) {
  const struct {
    uint16_t headerChannels;
    int noteChannel;  // the one channel that plays
    uint16_t voices;
    bool heard;
  } cases[] = {
      {6, 0, 0, false}, {6, 0, 1, true},      {6, 1, 1, false},      {6, 3, 4, true}, {6, 3, 6, true},
      {6, 4, 6, false}, {16, 3, 0xFFFF, true}, {16, 4, 0xFFFF, false}, {2, 3, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.noteChannel << " of " << c.headerChannels << ", "
                                    << c.voices << " voices");
    Song song;
    song.channels = c.headerChannels;
    Instrument inst;
    inst.data = Square(2000, 40);
    const std::string module = DsmfForm(Chunk("SONG", song.Payload()) + Chunk("INST", inst.Payload()) +
                                        Chunk("PATT", Pattern(1, 49, c.noteChannel)));
    const double level = Rms(PlayModule(module, 1.0, Voices{c.voices, 0x40}), Frame(0.2), Frame(1.0));
    if (c.heard) {
      EXPECT_GT(level, 1000.0);
    } else {
      EXPECT_EQ(level, 0.0);
    }
  }
}

// The master volume SetVoices gives, not the song header's byte 45, sets
// the music's level: 0x80 is automatic (by the number of voices), otherwise
// the level goes with the low 7 bits.
TEST_F(SoundKitTest, TheMasterVolumeOfSetVoicesSetsTheMusicsLevel) {
  Song song;
  song.masterVolume = 0x10;
  Instrument inst;
  inst.data = Square(2000, 40);
  const std::string module = DsmfForm(Chunk("SONG", song.Payload()) + Chunk("INST", inst.Payload()) +
                                      Chunk("PATT", Pattern()));
  const double reference = Rms(PlayModule(module, 1.5, Voices{1, 0x40}), Frame(0.5), Frame(1.5));
  ASSERT_GT(reference, 1000.0);
  const struct {
    uint16_t voices;
    uint8_t masterVolume;
    double level;  // against master volume 0x40
  } cases[] = {{1, 0x20, 0.5}, {1, 0x7F, 127.0 / 64}, {1, 0x01, 1.0 / 64},
               {1, 0x00, 0.0}, {1, 0x80, 2.0},        {4, 0x80, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.voices << " voices, master volume " << std::hex << int(c.masterVolume));
    const auto audio = PlayModule(module, 1.5, Voices{c.voices, c.masterVolume});
    EXPECT_NEAR(Rms(audio, Frame(0.5), Frame(1.5)) / reference, c.level, 0.01);
  }
}

TEST_F(SoundKitTest, StopMusicSilencesAndMusicStartsOnlyOnce) {
  Start(Card(4));
  EXPECT_NE(qb::SoundKit::StartMusic(module_), 0) << "already playing";
  RunTo(1.0);
  qb::SoundKit::StopMusic();
  RunTo(2.0);
  EXPECT_GT(Rms(Captured(), Frame(0.5), Frame(1.0)), 1000.0);
  EXPECT_EQ(Rms(Captured(), Frame(1.05), Frame(2.0)), 0.0);
  EXPECT_EQ(qb::SoundKit::StartMusic(module_), 0);
  RunTo(3.0);
  EXPECT_GT(Rms(Captured(), Frame(2.1), Frame(3.0)), 1000.0);
}

TEST_F(SoundKitTest, WhileNotInitialisedEveryOperationDoesNothingOrFails) {
  // A module loaded while the silent driver ran: no data to hand over.
  ASSERT_EQ(qb::SoundKit::Initialise(Card(0)), 0);
  module_ = qb::LoadModule("music.mod", 0);
  ASSERT_NE(module_, nullptr);
  cue_ = qb::LoadSample("cue.wav", 0);
  ASSERT_NE(cue_, nullptr);
  qb::SoundKit::Shutdown();

  pc::PC().audio.StartCapture();
  pc::PC().ports.logging = true;
  EXPECT_NE(qb::SoundKit::StartMusic(module_), 0);
  EXPECT_NE(qb::SoundKit::UploadSample(cue_), 0);
  EXPECT_EQ(qb::SoundKit::SampleStorage(), 0);
  qb::SoundKit::SetVoices(4, 0x80);
  qb::SoundKit::SetMusicVolume(30);
  qb::SoundKit::PlaySample(cue_, 3);
  qb::SoundKit::ReleaseSample(cue_);
  qb::SoundKit::Poll();
  qb::SoundKit::StopMusic();
  qb::SoundKit::Shutdown();
  EXPECT_TRUE(pc::PC().ports.log.empty()) << "no card is touched";
  RunTo(1.0);
  EXPECT_EQ(Rms(Captured(), 0, Frame(1.0)), 0.0);
}

TEST_F(SoundKitTest, OperationsLeaveTheInterruptFlagAsTheyFoundIt) {
  ASSERT_EQ(qb::SoundKit::Initialise(Card(5)), 0);
  EXPECT_TRUE(pc::InterruptsEnabled());
  pc::DisableInterrupts();  // as inside the timer interrupt
  qb::SoundKit::Poll();
  qb::SoundKit::SetMusicVolume(100);
  EXPECT_FALSE(pc::InterruptsEnabled());
  pc::EnableInterrupts();
  qb::SoundKit::Poll();
  EXPECT_TRUE(pc::InterruptsEnabled());
}

}  // namespace
