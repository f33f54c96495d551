// Bringing digital sound up as the viewer does: the one line StartSound
// prints for each way it can fail, what it leaves loaded, and a second start
// after the stop sequence.
#include "sound/soundstart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "pc/services/bios.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "sound/adlib.h"
#include "sound/loaders.h"
#include "sound/soundconfig.h"
#include "sound/soundkit.h"
#include "sound/timerservice.h"
#include "support/soundfiles.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

// Builds the eight bytes of a SOUND.CFG from the fields the tests vary; the second field of
// SoundConfig stays 0. The failure table cuts this string to seven bytes or adds a ninth to try
// other lengths.
std::string Config(uint8_t type, uint16_t port, uint8_t irq, uint8_t dma, uint16_t rate) {
  const auto b = qb::SoundConfig{type, 0, port, irq, dma, rate}.Bytes();
  return std::string(b.begin(), b.end());
}
const std::string kBlaster16 = Config(4, 0x220, 7, 1, 44100);
const std::string kUltrasound = Config(5, 0x240, 11, 3, 44100);

class StartSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot({}); }
  // Runs after tests that have already stopped the sound as well, so each call here must accept a
  // second round. The module needs its own call because StopSequence leaves it loaded, and the
  // machine goes last because the others still work on it.
  void TearDown() override {
    StopSequence();
    qb::FreeModule(qb::currentModule);
    qb::StopSong();
    pc::PowerOff();
  }
  // Gives a new machine and puts the sound globals back to a known state, so a test can call it
  // again in a loop. The files in dir_ outlive it. The file names are set here because one test
  // switches to another module.
  void Boot(const pc::MachineConfig& config) {
    pc::Machine& m = pc::Boot(config);
    qb::SoundKit::Shutdown();
    qb::TimerService::Remove();
    pc::dos::SetIssueDirectory(dir_.path());
    printed.clear();
    m.consoleTap = [this](uint8_t c) { printed += char(c); };
    qb::currentModule = nullptr;
    qb::currentSample = nullptr;
    qb::soundError = 0;
    qb::moduleFileName = "qb-04.006";
    qb::sampleFileName = "aaaa.aaa";
  }
  void Put(const std::string& name, const std::string& bytes) { dir_.Put(name, bytes); }
  // As the viewer stops sound (the music menu also frees the module).
  static void StopSequence() {
    // Playback stops before the sample is freed, and the kit is shut down last. currentModule is
    // left alone, so a caller that wants its memory back must free it afterwards.
    qb::SoundKit::StopMusic();
    qb::FreeSample(qb::currentSample);
    qb::TimerService::Remove();
    qb::ResyncClock();
    qb::SoundKit::Shutdown();
  }
  // Both times are seconds of machine time counted from this call, which moves the clock on by
  // `to`. With 0.2 and 1.0 it captures one second and measures samples 8820 to 44100, leaving out
  // the start.
  static double LoudnessOver(double from, double to) {
    pc::Machine& m = pc::PC();
    m.audio.StartCapture();
    m.AdvanceTo(m.Now() + pc::Nanos(to * pc::kSecond));
    return Rms(m.audio.Captured(), size_t(from * 44100), size_t(to * 44100));
  }

  TempIssueDirectory dir_{"qb-start"};
  std::string printed;
};

std::string GoodModule() { return PlayingModule(Square(2000, 40), 49, 22050); }
std::string GoodCue() {
  Wave w;
  w.data = Square(2000, 40);
  return w.Bytes();
}

TEST_F(StartSoundTest, EachFailurePrintsItsOneLine) {
  Instrument big;  // 16 of these do not fit in the Ultrasound's memory
  big.data = Noise(65535);
  std::string bigInstruments;
  for (int i = 0; i < 16; ++i) bigInstruments += Chunk("INST", big.Payload());
  const std::string songChunk = Chunk("SONG", Song{}.Payload());

  // A file given as nullopt is absent, which differs from one with damaged contents. A heap of 0
  // keeps the machine's default size.
  const struct Case {
    const char* what;
    std::optional<std::string> config, cue, module;
    size_t heap;
    // Compared with the whole console output, so an extra line fails too. A cue that fails alone
    // prints nothing; when both files fail, the module's error is the one shown: a missing cue
    // with a cut module gives "File damaged.", not "File not found."
    const char* printed;
    bool initialised;  // music playing afterwards
    // Kept apart from `initialised` because the two can differ either way: a missing cue still
    // lets music play, and a missing module leaves the cue loaded.
    bool cueLoaded;
  } cases[] = {
      {"no SOUND.CFG", std::nullopt, GoodCue(), GoodModule(), 0, "Please run SETUP.EXE to configure.\r\n", false,
       false},
      {"7-byte SOUND.CFG", kBlaster16.substr(0, 7), GoodCue(), GoodModule(), 0,
       "Please run SETUP.EXE to configure.\r\n", false, false},
      {"9-byte SOUND.CFG", kBlaster16 + "x", GoodCue(), GoodModule(), 0, "", true, true},
      {"card that does not answer", Config(4, 0x230, 7, 1, 44100), GoodCue(), GoodModule(), 0,
       "Error Initializing the Sound System.\r\n", false, false},
      {"type 0", Config(0, 0x999, 3, 2, 1), GoodCue(), GoodModule(), 0, "", true, true},
      {"type 6", Config(6, 0x220, 7, 1, 44100), GoodCue(), GoodModule(), 0, "", true, true},
      {"type 255", Config(255, 0x240, 11, 3, 44100), GoodCue(), GoodModule(), 0, "", true, true},
      {"cue missing", kBlaster16, std::nullopt, GoodModule(), 0, "", true, false},
      {"cue damaged", kBlaster16, GoodCue().substr(0, 30), GoodModule(), 0, "", true, false},
      {"module of the wrong format", kBlaster16, GoodCue(), std::string("RIFF\4\0\0\0WAVE", 12), 0, "Invalid file format.\r\n",
       false, true},
      {"module missing", kBlaster16, GoodCue(), std::nullopt, 0, "File not found.\r\n", false, true},
      {"both fail: the module's code", kBlaster16, std::nullopt, GoodModule().substr(0, 300), 0,
       "File damaged.\r\n", false, false},
      {"memory short", kBlaster16, GoodCue(), GoodModule(), 1024, "Not enough system memory.\r\n", false, false},
      {"card memory full", kUltrasound, GoodCue(), DsmfForm(songChunk + bigInstruments), 0,
       "Not enough card memory.\r\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::MachineConfig machine;
    if (c.heap) machine.heapBytes = c.heap;
    Boot(machine);
    // Booting does not empty the directory, so the files of the previous case must go first;
    // otherwise "module missing" would find the module written for the case before it.
    fs::remove(dir_ / "SOUND.CFG");
    fs::remove(dir_ / "aaaa.aaa");
    fs::remove(dir_ / "qb-04.006");
    if (c.config) Put("SOUND.CFG", *c.config);
    if (c.cue) Put("aaaa.aaa", *c.cue);
    if (c.module) Put("qb-04.006", *c.module);

    qb::StartSound();
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(qb::SoundKit::Initialised(), c.initialised);
    // Kit, timer service and module stand or fall together: a failed start must leave none of the
    // three behind.
    EXPECT_EQ(qb::TimerService::Installed(), c.initialised);
    EXPECT_EQ(qb::currentModule != nullptr, c.initialised);
    EXPECT_EQ(qb::currentSample != nullptr, c.cueLoaded);
    // Runs after failed starts too, when the kit is off and the handles may be null.
    StopSequence();
    qb::FreeModule(qb::currentModule);
  }
}

TEST_F(StartSoundTest, MusicPlaysAt70HzFromTheTimerService) {
  Put("SOUND.CFG", kBlaster16);
  Put("qb-04.006", GoodModule());
  Put("aaaa.aaa", GoodCue());
  qb::StartSound();
  EXPECT_EQ(printed, "");
  // The timer chip counts at 1193182 Hz, so 70 interrupts a second need a step of 17045, the
  // quotient rounded down.
  EXPECT_EQ(qb::TimerService::Step(), 1193182 / 70);
  EXPECT_GT(LoudnessOver(0.2, 1.0), 1000.0);
  StopSequence();
  EXPECT_EQ(qb::currentSample, nullptr);
  EXPECT_LT(LoudnessOver(0.1, 1.0), 1.0) << "the stop sequence silences it";
}

TEST_F(StartSoundTest, StartingTwiceWithoutStoppingFailsAndKeepsTheFirstStart) {
  Put("SOUND.CFG", kUltrasound);
  Put("qb-04.006", GoodModule());
  Put("aaaa.aaa", GoodCue());
  qb::StartSound();
  ASSERT_EQ(printed, "");
  // Kept to show that the refused second start neither reloads nor frees what the first one
  // loaded.
  qb::ModuleRecord* module = qb::currentModule;
  qb::SampleRecord* sample = qb::currentSample;
  qb::StartSound();
  EXPECT_EQ(printed, "Error Initializing the Sound System.\r\n");
  EXPECT_EQ(qb::currentModule, module);
  EXPECT_EQ(qb::currentSample, sample);
  EXPECT_GT(LoudnessOver(0.2, 1.0), 1000.0) << "the first start still plays";
}

TEST_F(StartSoundTest, TheMusicMenuRestartsAfterTheStopSequence) {
  Put("SOUND.CFG", kUltrasound);
  Put("qb-04.006", GoodModule());
  // Two channels, so that ChannelCount below can tell this module was loaded.
  Put("qb-04.005", PlayingModule(Square(1000, 20), 61, 8363, 2));
  Put("aaaa.aaa", GoodCue());
  // Taken before anything is loaded, so the comparison after the stop covers both the cue and the
  // module.
  const size_t free = pc::dos::MemAvail();
  qb::StartSound();
  StopSequence();
  qb::FreeModule(qb::currentModule);
  EXPECT_EQ(pc::dos::MemAvail(), free);
  qb::moduleFileName = "qb-04.005";
  qb::StartSound();
  // `printed` is not cleared between the starts, so this covers both of them.
  EXPECT_EQ(printed, "");
  ASSERT_NE(qb::currentModule, nullptr);
  EXPECT_EQ(qb::currentModule->ChannelCount(), 2);
  EXPECT_GT(LoudnessOver(0.2, 1.0), 1000.0);
}

TEST_F(StartSoundTest, AFailedModuleLeavesTheCueLoadedAndFreeableAfterShutdown) {
  // Both cards are tried because the sample's data need not be in system memory: the balance below
  // must come out even wherever it was put.
  for (const std::string& config : {kBlaster16, kUltrasound}) {
    Boot({});
    Put("SOUND.CFG", config);
    Put("aaaa.aaa", GoodCue());
    fs::remove(dir_ / "qb-04.006");
    const size_t free = pc::dos::MemAvail();
    qb::StartSound();
    EXPECT_EQ(printed, "File not found.\r\n");
    ASSERT_NE(qb::currentSample, nullptr);
    EXPECT_FALSE(qb::SoundKit::Initialised());
    qb::SoundKit::PlaySample(qb::currentSample, 3);  // the kit is off: nothing
    StopSequence();
    EXPECT_EQ(qb::currentSample, nullptr);
    // A leak would leave less memory than before, and releasing too much would leave more, so
    // equality rules out both.
    EXPECT_EQ(pc::dos::MemAvail(), free) << "released once, and only what was in system memory";
  }
}

// A run that ends while the music plays (the host stopped it at a key wait)
// leaves nothing behind for the next machine: the kit, the timer service,
// the FM song and the handles into the old heap go with their machine.
TEST_F(StartSoundTest, SoundLeftRunningGoesWithItsMachine) {
  Put("SOUND.CFG", kBlaster16);
  Put("aaaa.aaa", GoodCue());
  Put("qb-04.006", GoodModule());
  qb::StartSound();
  ASSERT_NE(qb::currentModule, nullptr);
  ASSERT_TRUE(qb::TimerService::Installed());
  // Started on top of the digital music, so that an FM song is also running when the machine is
  // replaced.
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);

  // Calls pc::Boot directly, since the fixture's Boot shuts the kit down, removes the timer
  // service and clears the handles itself, which would hide what this test checks.
  pc::Machine& next = pc::Boot();
  EXPECT_FALSE(qb::SoundKit::Initialised());
  EXPECT_FALSE(qb::TimerService::Installed());
  EXPECT_FALSE(qb::SongPlaying());
  EXPECT_EQ(qb::currentModule, nullptr);
  EXPECT_EQ(qb::currentSample, nullptr);
  pc::dos::SetIssueDirectory(dir_.path());
  qb::StartSound();
  EXPECT_TRUE(qb::SoundKit::Initialised()) << "the kit starts on the new machine";
  // Vector 8 is the PC's timer interrupt; if it still pointed at the BIOS handler, the service
  // would be counted as installed without being called.
  EXPECT_NE(next.vectors[8], pc::bios::TimerInterrupt) << "the timer service hooks the new machine's timer";
  EXPECT_GT(LoudnessOver(0.5, 1.5), 100.0);
}

TEST_F(StartSoundTest, DigitalSoundSilencesTheFmSongFirst) {
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  ASSERT_TRUE(qb::SongPlaying());
  // Measured first to show the song is audible, and to serve as the yardstick for the silence
  // check, which asks for less than a hundredth of it.
  const double playing = LoudnessOver(0.5, 2.0);
  EXPECT_GT(playing, 100.0);
  qb::StartSound();  // no SOUND.CFG: fails at once, but after stopping the song
  EXPECT_EQ(printed, "Please run SETUP.EXE to configure.\r\n");
  EXPECT_FALSE(qb::SongPlaying());
  EXPECT_LT(LoudnessOver(0.2, 1.0), playing / 100);
}

}  // namespace
