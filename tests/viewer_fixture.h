// The whole viewer on the headless PC, one run per call: a temporary issue
// directory per test and a new machine for each run. The viewer starts
// every run from the state a fresh process has.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"
#include "support/gif_samples.h"
#include "viewer/articleviewer.h"
#include "viewer/quillbyte.h"

// Run()'s result when the program was left waiting for a key.
inline constexpr int kExhausted = -1;

// An article of `rows` numbered lines under its marker, as qb-04.004 holds it.
inline std::string NumberedArticle(const std::string& key, int rows) {
  std::string text = qb::ArticleMarker(key) + "\r\n";
  for (int i = 1; i <= rows; ++i) text += key + " line " + std::to_string(i) + "\r\n";
  return text;
}

class ViewerFixture : public ::testing::Test {
 protected:
  // Derived fixtures call this first, then write their issue files.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = std::filesystem::temp_directory_path() /
          ("qb-" + std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    pc::dos::SetIssueDirectory(dir);
  }
  void TearDown() override {
    pc::PowerOff();  // what the last run left running goes with its machine
    pc::dos::SetIssueDirectory(".");
    std::filesystem::remove_all(dir);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Two small intro pictures (a 320x20 flat GIF as the opening picture and
  // as the title picture), so a run without -nogfx passes its intro fast.
  void WriteSmallIntroPictures() {
    gifsamples::Frame f;
    f.width = 320;
    f.height = 20;
    f.pixels = gifsamples::FlatArt(320, 20, 16);
    const std::string gif = gifsamples::EncodeWithGiflib(320, 20, gifsamples::Palette(16, 7), f);
    Write(qb::kOpeningPictureFile, std::string(size_t(qb::kOpeningPictureOffset), '\0') + gif + std::string(5000, '\0'));
    Write(qb::kTitlePictureFile, gif);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // One run of the program as a fresh process would start it, on a new
  // machine with `keys` scripted; its exit code, or kExhausted.
  int Run(std::vector<std::string> args, const std::string& keys = "") {
    pc::Machine& m = pc::Boot(config);
    m.ports.logging = logPorts;
    if (captureAudio) m.audio.StartCapture();
    printed.clear();
    m.consoleTap = [this](uint8_t c) { printed += char(c); };
    if (onBoot) onBoot(m);
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    EXPECT_TRUE(pc::keys::ParseScript(keys, script));
    m.keyboard.ScriptKeys(script, 0);
    args.insert(args.begin(), "quillbyte");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
      return qb::QuillbyteMain(int(args.size()), argv.data());
    } catch (const pc::ProgramExit& e) {
      return e.code;
    } catch (const pc::InputExhausted&) {
      return kExhausted;
    }
  }

  std::filesystem::path dir;
  pc::MachineConfig config;  // of the machine each run boots
  std::string printed;  // what the program wrote to the console
  bool logPorts = false;
  bool captureAudio = false;
  std::function<void(pc::Machine&)> onBoot;  // called with each run's new machine
};
