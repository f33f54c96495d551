// SOUND.CFG as the viewer reads it: the first 8 bytes or a failure, nothing
// checked, the file always closed again.
#include "sound/soundconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;

class SoundConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::Boot(); }
  void TearDown() override { pc::PowerOff(); }
  void Put(const std::string& bytes, const std::string& name = "SOUND.CFG") { dir_.Put(name, bytes); }
  static size_t OpenDescriptors() {
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
  }
  TempIssueDirectory dir_{"qb-soundcfg"};
};

TEST_F(SoundConfigTest, ReadsTheFirstEightBytesAsTheyAre) {
  struct Case {
    const char* what;
    std::string bytes;
    uint8_t type;
    uint16_t port;
    uint8_t irq, dma;
    uint16_t rate;
  } cases[] = {
      {"SB 16", std::string("\x04\x00\x20\x02\x07\x01\x44\xAC", 8), 4, 0x220, 7, 1, 44100},
      {"SB Pro stored at 22050", std::string("\x03\x00\x20\x02\x05\x01\x22\x56", 8), 3, 0x220, 5, 1, 22050},
      {"a ninth byte is ignored", std::string("\x05\x00\x40\x02\x0B\x03\x44\xAC\x99", 9), 5, 0x240, 11, 3, 44100},
      // The kit takes these as none; the reader hands them on as they are.
      {"type 6", std::string("\x06\x00\x10\x02\x02\x00\x40\x1F", 8), 6, 0x210, 2, 0, 8000},
      {"type 255", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 255, 0xFFFF, 255, 255, 0xFFFF},
  };
  for (const Case& c : cases) {
    Put(c.bytes);
    qb::SoundConfig config;
    ASSERT_FALSE(qb::ReadSoundConfig(config)) << c.what;
    EXPECT_EQ(config.cardType, c.type) << c.what;
    EXPECT_EQ(config.ioPort, c.port) << c.what;
    EXPECT_EQ(config.irqLine, c.irq) << c.what;
    EXPECT_EQ(config.dmaChannel, c.dma) << c.what;
    EXPECT_EQ(config.mixRate, c.rate) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(config.Bytes().data()), 8), c.bytes.substr(0, 8)) << c.what;
  }
}

TEST_F(SoundConfigTest, MissingOrShortFilesFailAndLeaveTheRecord) {
  const size_t descriptors = OpenDescriptors();
  qb::SoundConfig config;
  config.cardType = 4;
  EXPECT_TRUE(qb::ReadSoundConfig(config)) << "no file";
  for (const std::string& bytes : {std::string(), std::string("\x04\x00\x20\x02\x07\x01\x44", 7)}) {
    Put(bytes);
    EXPECT_TRUE(qb::ReadSoundConfig(config)) << bytes.size() << " bytes";
  }
  fs::remove(dir_ / "SOUND.CFG");
  fs::create_directory(dir_ / "SOUND.CFG");
  EXPECT_TRUE(qb::ReadSoundConfig(config)) << "a directory";
  EXPECT_EQ(config.cardType, 4);
  EXPECT_EQ(config.ioPort, 0);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "every file opened was closed";
}

TEST_F(SoundConfigTest, NameMatchesWithoutRegardToCase) {
  Put(std::string("\x01\x00\x20\x02\x07\x01\x40\x1F", 8), "sound.cfg");
  qb::SoundConfig config;
  EXPECT_FALSE(qb::ReadSoundConfig(config));
  EXPECT_EQ(config.cardType, 1);
}

}  // namespace
