// The module and sample loaders: what a record holds after a load, the five
// codes of a failed load (which leaves nothing allocated), the limits that
// keep a bad file from writing outside a record, and who releases what.
#include "sound/loaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "support/soundfiles.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

constexpr qb::SoundConfig kBlaster{4, 0, 0x220, 7, 1, 22050};
constexpr qb::SoundConfig kUltrasound{5, 0, 0x240, 11, 3, 44100};

class LoadersTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }
  void TearDown() override {
    qb::SoundKit::Shutdown();
    pc::PowerOff();
  }
  void Start(const pc::MachineConfig& config) {
    pc::Boot(config);
    qb::SoundKit::Shutdown();  // whatever an earlier test left running
    qb::TimerService::Remove();
    pc::dos::SetIssueDirectory(dir_.path());
    qb::soundError = 0;
  }
  void Put(const std::string& name, const std::string& bytes) { dir_.Put(name, bytes); }
  static std::string Data(const qb::SampleRecord& s) {
    const uint8_t* d = s.SystemData();
    return d ? std::string(reinterpret_cast<const char*>(d), s.Length()) : std::string();
  }

  TempIssueDirectory dir_{"qb-loaders"};
};

TEST_F(LoadersTest, FormSizeFourIsAnEmptyZeroFilledRecordAndBytesOutsideTheFormAreNotRead) {
  // The form starts at offset 5 and declares no chunks; garbage sits on
  // either side of it.
  Put("empty.mod", "junk!" + DsmfForm("") + "SONG garbage after the form");
  qb::ModuleRecord* m = qb::LoadModule("empty.mod", 5);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(qb::soundError, 0);
  for (uint8_t b : m->song) ASSERT_EQ(b, 0);
  for (auto* i : m->instruments) ASSERT_EQ(i, nullptr);
  for (auto* p : m->patterns) ASSERT_EQ(p, nullptr);
  qb::FreeModule(m);
  EXPECT_EQ(m, nullptr);
}

TEST_F(LoadersTest, ChunksLoadInFileOrderUnknownOnesSkippedAndSamplesArePreparedForTheCard) {
  ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
  const size_t before = pc::dos::MemAvail();
  Song song;
  song.channels = 4;
  song.masterVolume = 0x30;
  Instrument plain;  // unsigned: the top bit is inverted
  plain.flags = 0;
  plain.data = std::string("\x00\x80\xFF\x10", 4);
  plain.volume = 40;
  Instrument delta;  // delta-encoded and unsigned: running sum, then the top bit
  delta.flags = qb::kSampleDelta | qb::kSampleLooped;
  delta.data = std::string("\x01\x01\x01\xFE", 4);
  delta.loopStart = 1;
  delta.loopEnd = 3;
  Instrument empty;
  const std::string pattern = Pattern(2);
  Put("song.mod", DsmfForm(Chunk("SONG", song.Payload()) + Chunk("XTRA", "ignore me") +
                           Chunk("INST", plain.Payload()) + Chunk("PATT", pattern) + Chunk("INST", delta.Payload()) +
                           Chunk("PATT", Le16(2)) + Chunk("INST", empty.Payload())));

  qb::ModuleRecord* m = qb::LoadModule("song.mod", 0);
  ASSERT_NE(m, nullptr) << qb::soundError;
  EXPECT_EQ(m->ChannelCount(), 4);
  EXPECT_EQ(m->MasterVolume(), 0x30);
  EXPECT_EQ(m->OrderCount(), 1);
  EXPECT_EQ(m->song[46], 6);

  ASSERT_NE(m->instruments[0], nullptr);
  EXPECT_EQ(m->instruments[0]->Volume(), 40);
  EXPECT_EQ(m->instruments[0]->home, qb::SampleRecord::kSystem) << "a Sound Blaster plays from system memory";
  EXPECT_EQ(Data(*m->instruments[0]), std::string("\x80\x00\x7F\x90", 4));
  ASSERT_NE(m->instruments[1], nullptr);
  EXPECT_EQ(Data(*m->instruments[1]), std::string("\x81\x82\x83\x81", 4));
  EXPECT_EQ(m->instruments[1]->LoopStart(), 1u);
  EXPECT_EQ(m->instruments[1]->LoopEnd(), 3u);
  ASSERT_NE(m->instruments[2], nullptr);
  EXPECT_EQ(m->instruments[2]->dataAddress, 0u) << "length 0: no data";
  EXPECT_EQ(m->instruments[3], nullptr);

  ASSERT_NE(m->patterns[0], nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m->patterns[0]), pattern.size()), pattern);
  ASSERT_NE(m->patterns[1], nullptr);
  EXPECT_EQ(m->patterns[1][0] | m->patterns[1][1] << 8, 2);
  EXPECT_EQ(m->patterns[2], nullptr);
  // Charged as the DOS program's records, in 8-byte units, the same in every
  // build: the module record 1,104 (the song header, 228 far pointers), each
  // instrument record 64 with its data (4 bytes: 8), the patterns 72 and 8.
  EXPECT_EQ(before - pc::dos::MemAvail(), 1104u + 3 * 64u + 2 * 8u + 72u + 8u);

  qb::FreeModule(m);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(pc::dos::MemAvail(), before) << "the module owns its instruments and patterns";
}

TEST_F(LoadersTest, FailedModuleLoadsSetTheirCodeAndLeaveNothingAllocated) {
  Song song;
  Song wide;
  wide.channels = 17;
  Instrument sample;
  sample.data = Square(100, 10);
  Instrument tooLong;
  tooLong.data = Square(100, 10);
  tooLong.length = 65536;
  Instrument none;  // length 0: loads with the kit off too
  std::string manyInst, manyPatt;
  for (int i = 0; i < 101; ++i) manyInst += Chunk("INST", none.Payload());
  for (int i = 0; i < 129; ++i) manyPatt += Chunk("PATT", Le16(2));
  const std::string songChunk = Chunk("SONG", song.Payload());
  const std::string good = DsmfForm(songChunk + Chunk("PATT", Pattern()));

  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    uint32_t offset;
    bool kitOn;
    uint16_t code;
  } cases[] = {
      {"no file", "", 0, true, 3},
      {"not RIFF", "RIFX" + good.substr(4), 0, true, 4},
      {"not DSMF", good.substr(0, 8) + "DSMX" + good.substr(12), 0, true, 4},
      {"shorter than the form header", good.substr(0, 11), 0, true, 5},
      {"offset past the end", good, 5000, true, 5},
      {"chunk cut short", good.substr(0, good.size() - 10), 0, true, 5},
      {"form size larger than its chunks", DsmfForm(songChunk, 4 + songChunk.size() + 8), 0, true, 5},
      {"form size below 4", DsmfForm(songChunk, 3), 0, true, 5},
      {"a form whose last chunk reaches past the file's end",
       DsmfForm(songChunk + "XTRA" + Le32(1000), 4 + songChunk.size() + 8 + 1000), 0, true, 5},
      {"sample data with the kit off", DsmfForm(songChunk + Chunk("INST", sample.Payload())), 0, false, 2},
      {"instrument of 65,536 bytes", DsmfForm(songChunk + Chunk("INST", tooLong.Payload())), 0, true, 5},
      {"SONG over 192 bytes", DsmfForm(Chunk("SONG", song.Payload() + "x")), 0, true, 5},
      {"17 channels", DsmfForm(Chunk("SONG", wide.Payload())), 0, true, 5},
      {"pattern length 1", DsmfForm(songChunk + Chunk("PATT", Le16(1))), 0, true, 5},
      {"pattern length 0", DsmfForm(songChunk + Chunk("PATT", Le16(0))), 0, true, 5},
      {"101 instruments", DsmfForm(songChunk + manyInst), 0, false, 5},
      {"129 patterns", DsmfForm(songChunk + manyPatt), 0, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    if (c.kitOn) {
      ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
    }
    if (!c.bytes.empty()) Put("bad.mod", c.bytes);
    const size_t before = pc::dos::MemAvail();
    EXPECT_EQ(qb::LoadModule("bad.mod", c.offset), nullptr);
    EXPECT_EQ(qb::soundError, c.code);
    EXPECT_EQ(pc::dos::MemAvail(), before);
    qb::SoundKit::Shutdown();
    fs::remove(dir_ / "bad.mod");
  }

  // The limits themselves still load: 100 instruments, 128 patterns, a
  // 192-byte SONG with 16 channels, patterns of length 2.
  Song sixteen;
  sixteen.channels = 16;
  Start({});
  Put("full.mod", DsmfForm(Chunk("SONG", sixteen.Payload()) + manyInst.substr(0, 100 * (8 + 64)) +
                           manyPatt.substr(0, 128 * 10)));
  qb::ModuleRecord* m = qb::LoadModule("full.mod", 0);
  ASSERT_NE(m, nullptr) << qb::soundError;
  EXPECT_NE(m->instruments[99], nullptr);
  EXPECT_NE(m->patterns[127], nullptr);
  qb::FreeModule(m);
}

TEST_F(LoadersTest, WaveFilesLoadOnlyInTheCanonicalEightBitMonoLayout) {
  struct Case {
    const char* what;
    Wave wave;
    std::string bytes;  // instead of the wave, when set
    uint16_t code;
  };
  Wave ok;
  ok.data = Square(1000, 20);
  auto with = [&](auto change) {
    Wave w = ok;
    change(w);
    return w;
  };
  const Case cases[] = {
      {"18-byte format chunk", with([](Wave& w) { w.fmtSize = 18; }), "", 4},
      {"16-bit", with([](Wave& w) { w.bits = 16; }), "", 4},
      {"stereo", with([](Wave& w) { w.channels = 2; }), "", 4},
      {"floating point", with([](Wave& w) { w.tag = 3; }), "", 4},
      {"rate 0", with([](Wave& w) { w.rate = 0; }), "", 4},
      {"not WAVE", {}, std::string("RIFF\x10\0\0\0WAVX", 12) + ok.Bytes().substr(12), 4},
      {"data size 70,000", with([](Wave& w) { w.dataSize = 70000; }), "", 5},
      {"data cut short", with([](Wave& w) { w.dataSize = 1001; }), "", 5},
      {"header cut short", {}, ok.Bytes().substr(0, 43), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({});
    ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
    Put("cue.wav", c.bytes.empty() ? c.wave.Bytes() : c.bytes);
    const size_t before = pc::dos::MemAvail();
    EXPECT_EQ(qb::LoadSample("cue.wav", 0), nullptr);
    EXPECT_EQ(qb::soundError, c.code);
    EXPECT_EQ(pc::dos::MemAvail(), before);
    qb::SoundKit::Shutdown();
  }
}

TEST_F(LoadersTest, WaveRecordTakesPeriodRateAndLengthFromTheFile) {
  ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
  const struct {
    uint32_t rate;
    uint16_t period;
  } cases[] = {{22050, 162}, {8000, 447}, {11025, 324}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    Wave w;
    w.rate = c.rate;
    w.data = std::string("\x00\x80\xFF", 3);
    Put("cue.wav", "xyz" + w.Bytes());
    qb::SampleRecord* s = qb::LoadSample("cue.wav", 3);
    ASSERT_NE(s, nullptr) << qb::soundError;
    EXPECT_EQ(s->Period(), c.period);
    EXPECT_EQ(s->BaseRate(), uint16_t(c.rate));
    EXPECT_EQ(s->Length(), 3u);
    EXPECT_EQ(s->Volume(), 64);
    EXPECT_EQ(s->Flags(), 0);
    EXPECT_EQ(Data(*s), std::string("\x80\x00\x7F", 3)) << "unsigned data made signed for the card";
    qb::FreeSample(s);
    EXPECT_EQ(s, nullptr);
  }
}

TEST_F(LoadersTest, WithTheKitOffEverySampleWithDataFailsWithCode2) {
  Wave w;
  w.data = Square(5000, 50);
  Put("cue.wav", w.Bytes());
  const size_t before = pc::dos::MemAvail();
  EXPECT_EQ(qb::LoadSample("cue.wav", 0), nullptr);
  EXPECT_EQ(qb::soundError, 2);
  EXPECT_EQ(pc::dos::MemAvail(), before);

  Wave silent;  // no data: nothing to hand over
  Put("none.wav", silent.Bytes());
  qb::SampleRecord* s = qb::LoadSample("none.wav", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dataAddress, 0u);
  qb::FreeSample(s);
}

TEST_F(LoadersTest, AFileThatCannotBeOpenedForReadingAndWritingIsNotFound) {
  Wave w;
  w.data = "abc";
  Put("cue.wav", w.Bytes());
  Put("song.mod", DsmfForm(""));
  ASSERT_EQ(::chmod((dir_ / "cue.wav").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir_ / "song.mod").c_str(), 0444), 0);
  ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
  EXPECT_EQ(qb::LoadSample("cue.wav", 0), nullptr);
  EXPECT_EQ(qb::soundError, 3);
  qb::soundError = 0;
  EXPECT_EQ(qb::LoadModule("song.mod", 0), nullptr);
  EXPECT_EQ(qb::soundError, 3);
  EXPECT_EQ(qb::LoadSample("missing.wav", 0), nullptr);
  EXPECT_EQ(qb::soundError, 3);
}

TEST_F(LoadersTest, ShortMemoryIsCode1) {
  Wave w;
  w.data = Square(4000, 40);
  Instrument big;
  big.data = Square(4000, 40);
  for (size_t heap : {size_t(16), size_t(1024)}) {  // not even the record / not the data
    SCOPED_TRACE(heap);
    pc::MachineConfig small;
    small.heapBytes = heap;
    Start(small);
    ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
    Put("cue.wav", w.Bytes());
    Put("song.mod", DsmfForm(Chunk("INST", big.Payload())));
    qb::soundError = 0;
    EXPECT_EQ(qb::LoadSample("cue.wav", 0), nullptr);
    EXPECT_EQ(qb::soundError, 1);
    qb::soundError = 0;
    EXPECT_EQ(qb::LoadModule("song.mod", 0), nullptr);
    EXPECT_EQ(qb::soundError, 1);
    EXPECT_EQ(pc::dos::MemAvail(), heap);
    qb::SoundKit::Shutdown();
  }
}

TEST_F(LoadersTest, OnTheUltrasoundTheCardKeepsTheDataAndFreeingAfterShutdownReleasesOnlyTheRecord) {
  ASSERT_EQ(qb::SoundKit::Initialise(kUltrasound), 0);
  const size_t before = pc::dos::MemAvail();
  Wave w;
  w.data = std::string("\x00\x40\x80\xC0\xFF", 5);
  Put("cue.wav", w.Bytes());
  qb::SampleRecord* s = qb::LoadSample("cue.wav", 0);
  ASSERT_NE(s, nullptr) << qb::soundError;
  EXPECT_EQ(s->home, qb::SampleRecord::kCard);
  EXPECT_EQ(s->SystemData(), nullptr);
  const size_t recordOnly = before - pc::dos::MemAvail();
  EXPECT_EQ(recordOnly, 64u) << "the record alone: the system copy is released once the card has its own";
  const auto& memory = pc::PC().ultrasound.Memory();
  ASSERT_LT(s->dataAddress + 5, memory.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory[s->dataAddress]), 5),
            std::string("\x80\xC0\x00\x40\x7F", 5));

  // The stop order of a failed start: the kit goes first, the sample later.
  qb::SoundKit::Shutdown();
  qb::FreeSample(s);
  EXPECT_EQ(s, nullptr);
  qb::FreeSample(s);  // an empty handle: nothing
  EXPECT_EQ(pc::dos::MemAvail(), before);
}

TEST_F(LoadersTest, AFullCardRefusesTheUploadWithCode2) {
  ASSERT_EQ(qb::SoundKit::Initialise(kUltrasound), 0);
  Wave w;
  w.data = Noise(65535);
  Put("big.wav", w.Bytes());
  std::vector<qb::SampleRecord*> loaded;
  while (loaded.size() < 20) {
    qb::SampleRecord* s = qb::LoadSample("big.wav", 0);
    if (!s) break;
    loaded.push_back(s);
  }
  EXPECT_EQ(qb::soundError, 2);
  EXPECT_GE(loaded.size(), 14u) << "most of 1 MB holds samples";
  EXPECT_LT(loaded.size(), 16u);
  // Releasing one makes room for one.
  qb::FreeSample(loaded.back());
  loaded.pop_back();
  qb::SampleRecord* again = qb::LoadSample("big.wav", 0);
  EXPECT_NE(again, nullptr);
  loaded.push_back(again);
  for (auto*& s : loaded) qb::FreeSample(s);
}

}  // namespace
