// The shipped issue: every article item of the menu tree opens its article,
// rendered to exactly its row count; the quiz can be answered from the
// articles; every menu screen's title leaves its frame whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "issue/settings.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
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

// A copy of the shipped issue to run the viewer in (it counts its runs in
// the preferences file), removed again at the end.
class ShippedCopy {
 public:
  explicit ShippedCopy(const char* name)
      : dir_(fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::copy(QB_ISSUE_DIR, dir_);
    pc::dos::SetIssueDirectory(dir_);
  }
  ~ShippedCopy() {
    pc::dos::SetIssueDirectory(".");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Runs the viewer (-nogfx, its fifth run) on `keys`; true when it ended
  // waiting for a key that the script no longer has.
  bool RunUntilWaiting(const std::string& keys) {
    std::ofstream(dir_ / "qb-04.008", std::ios::binary | std::ios::trunc) << std::string("\x05\x00\x06", 3);
    pc::MachineConfig config;
    config.inputGiveUpAfter = 2 * pc::kSecond;  // an article waits in its scroller
    pc::Machine& m = pc::Boot(config);
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    if (!pc::keys::ParseScript(keys, script)) {
      ADD_FAILURE() << "bad keys: " << keys;
      return false;
    }
    m.keyboard.ScriptKeys(script, 0);
    std::string arg0 = "quillbyte", arg1 = "-nogfx";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    try {
      qb::QuillbyteMain(2, argv);
    } catch (const pc::InputExhausted&) {
      return true;
    } catch (const pc::ProgramExit& e) {
      ADD_FAILURE() << "ended with " << e.code;
    }
    return false;
  }

 private:
  fs::path dir_;
};

bool ShippedIssueBuilt() {
  const fs::path shipped = QB_ISSUE_DIR;
  return fs::exists(shipped / "qb-04.002") && fs::exists(shipped / "qb-04.004");
}

TEST(ShippedIssueTest, EveryArticleItemOpensItsArticle) {
  if (!ShippedIssueBuilt()) GTEST_SKIP() << "the shipped issue is not built";
  ShippedCopy copy("qb-shipped");
  for (const Item& item : kItems) {
    SCOPED_TRACE(item.key);
    std::string keys = Choose(item.mainItem);
    for (int step : item.path) keys += Choose(step);
    ASSERT_TRUE(copy.RunUntilWaiting(keys));
    EXPECT_EQ(qb::articleKey, "\xFE" + std::string(item.key) + "\xFE");
    EXPECT_EQ(qb::AnsiScreen::highestRow, item.rows);
    EXPECT_EQ(host::TextRow(1).find("not in this issue"), std::string::npos);
  }
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The article file's lines as the reader sees them: colour sequences gone.
std::vector<std::string> ArticleLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\x1B' && i + 1 < all.size() && all[i + 1] == '[') {
      i += 2;
      while (i < all.size() && !std::isalpha(static_cast<unsigned char>(all[i]))) ++i;
    } else if (all[i] == '\n') {
      lines.emplace_back();
    } else if (all[i] != '\r') {
      lines.back() += all[i];
    }
  }
  return lines;
}

// A careful reader finds every answer in the articles, each on one line.
TEST(ShippedIssueTest, EveryQuizAnswerIsInAnArticle) {
  const fs::path file = fs::path(QB_ISSUE_DIR) / "qb-04.004";
  if (!fs::exists(file)) GTEST_SKIP() << "the shipped issue is not built";
  const std::vector<std::string> lines = ArticleLines(file);
  for (const auto& q : qb::issue::kQuiz) {
    SCOPED_TRACE(q.answer);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return Lower(line).find(q.answer) != std::string::npos; }));
  }
}

// Contacts are of the time and made up: no reserved example domain, no
// American film-style "555-" numbers.
TEST(ShippedIssueTest, ContactsAreInPeriodAndFictional) {
  const fs::path file = fs::path(QB_ISSUE_DIR) / "qb-04.004";
  if (!fs::exists(file)) GTEST_SKIP() << "the shipped issue is not built";
  std::vector<std::string> texts = ArticleLines(file);
  texts.push_back(std::string(qb::issue::kFarewellMailLine));
  texts.push_back(std::string(qb::issue::kFarewellChatLine));
  texts.push_back(qb::issue::kEditorsAddress);
  texts.push_back(qb::issue::kQuizPrizeLine);
  for (const std::string& text : texts) {
    EXPECT_EQ(Lower(text).find(".example"), std::string::npos) << text;
    EXPECT_EQ(text.find("555-"), std::string::npos) << text;
  }
}

// Each menu screen's sliding title comes to rest between "---[" and "]---"
// on row 23 and leaves both whole.
TEST(ShippedIssueTest, EveryTitleLeavesItsBracketsWhole) {
  if (!ShippedIssueBuilt()) GTEST_SKIP() << "the shipped issue is not built";
  ShippedCopy copy("qb-titles");
  const std::string code = std::string("'") + qb::issue::kAccessCodeLower + "' Enter";
  struct Screen {
    const char* name;
    std::string keys;
  };
  const Screen screens[] = {
      {"main", ""},
      {"information", Choose(1)},
      {"assorted articles", Choose(2)},
      {"library page 1", Choose(3)},
      {"library page 2", Choose(3) + Choose(8)},
      {"reviews", Choose(4)},
      {"unavailable", Choose(5)},
      {"features", Choose(6)},
      {"secret articles", Choose(7) + code},
      {"preferences", Choose(8)},
      {"sound", Choose(8) + Choose(1)},
      {"fonts", Choose(8) + Choose(2)},
  };
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    ASSERT_TRUE(copy.RunUntilWaiting(screen.keys));
    const std::string row = host::TextRow(23);
    ASSERT_EQ(row.size(), 80u);
    EXPECT_EQ(row.substr(0, 4), "---[") << row;
    EXPECT_EQ(row.substr(76, 4), "]---") << row;
    EXPECT_NE(row.find_first_not_of(' ', 4), 76u) << "a title between the brackets: " << row;
  }
}

}  // namespace
