// The shipped issue: every article item of the menu tree opens its article,
// rendered to exactly its row count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless.h"
#include "pc/dosfile.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/program.h"
#include "textscreen/ansiscreen.h"
#include "viewer/globals.h"
#include "viewer/quillbyte.h"

namespace fs = std::filesystem;

namespace {

struct Item {
  int mainItem;           // 1-based on the main menu
  std::vector<int> path;  // 1-based items on the screens after it
  const char* key;
  int rows;
};

const Item kItems[] = {
    {1, {1}, "FOREWORD", 31},   {1, {2}, "NFO", 78},         {1, {3}, "SUBMIT", 33},
    {1, {4}, "DELIVER", 20},    {2, {1}, "BLAZE", 44},       {2, {2}, "SUCCESS", 61},
    {2, {3}, "NITEOWL", 114},   {2, {4}, "FUTURE", 61},      {2, {5}, "PAY", 76},
    {2, {6}, "RETIRE", 76},     {3, {1}, "POT", 66},         {3, {2}, "ADLIB", 38},
    {3, {3}, "NAPALM", 27},     {3, {4}, "COPYRIGHT", 64},   {3, {5}, "NETWAR", 70},
    {3, {6}, "NET", 91},        {3, {7}, "DISCLAIMER", 118}, {3, {8, 1}, "UNIXHACK", 91},
    {3, {8, 2}, "ARCADE", 35},  {3, {8, 3}, "SAFE", 63},     {4, {1}, "XMEN", 29},
    {4, {2}, "SAR", 37},        {4, {3}, "RAIDEN", 33},      {4, {4}, "DKEEPER", 68},
    {4, {5}, "XA", 43},         {4, {6}, "ARD", 33},         {4, {7}, "MOTO", 55},
    {4, {8}, "CHEATS", 203},
};

std::string Choose(int item) {
  std::string keys = "Home";
  for (int i = 1; i < item; ++i) keys += " Down";
  return keys + " Enter ";
}

TEST(ShippedIssueTest, EveryArticleItemOpensItsArticle) {
  const fs::path shipped = QB_ISSUE_DIR;
  if (!fs::exists(shipped / "qb-04.002") || !fs::exists(shipped / "qb-04.004"))
    GTEST_SKIP() << "the shipped issue is not built";
  // A copy: the viewer counts its runs in the preferences file.
  const fs::path dir = fs::temp_directory_path() / ("qb-shipped-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(shipped, dir);
  pc::dos::SetIssueDirectory(dir);
  for (const Item& item : kItems) {
    SCOPED_TRACE(item.key);
    std::ofstream(dir / "qb-04.008", std::ios::binary | std::ios::trunc) << std::string("\x05\x00\x06", 3);
    pc::MachineConfig config;
    config.inputGiveUpAfter = 2 * pc::kSecond;  // the article waits in its scroller
    pc::Machine& m = pc::Boot(config);
    std::string keys = Choose(item.mainItem);
    for (int step : item.path) keys += Choose(step);
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    ASSERT_TRUE(pc::keys::ParseScript(keys, script));
    m.keyboard.ScriptKeys(script, 0);
    std::string arg0 = "quillbyte", arg1 = "-nogfx";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    bool waiting = false;
    try {
      qb::QuillbyteMain(2, argv);
    } catch (const pc::InputExhausted&) {
      waiting = true;
    } catch (const pc::ProgramExit& e) {
      FAIL() << "ended with " << e.code;
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(qb::articleKey, "\xFE" + std::string(item.key) + "\xFE");
    EXPECT_EQ(qb::AnsiScreen::highestRow, item.rows);
    EXPECT_EQ(host::TextRow(1).find("not in this issue"), std::string::npos);
  }
  pc::dos::SetIssueDirectory(".");
  fs::remove_all(dir);
}

}  // namespace
