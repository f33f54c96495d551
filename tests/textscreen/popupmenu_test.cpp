// The pop-up menu: the ring, the shared remembered position, the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "textscreen/popupmenu.h"

namespace {

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    pc::bios::SetVideoMode(3);
    qb::rememberedPosition = 0;
  }
  static void Keys(const std::string& script) {
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> keys;
    ASSERT_TRUE(pc::keys::ParseScript(script, keys));
    pc::PC().keyboard.ScriptKeys(keys, pc::PC().Now());
  }
  // Builds a menu of n items, runs it with the keys, releases it.
  static int16_t RunMenu(int n, const std::string& keys) {
    Keys(keys);
    qb::PopupMenu menu;
    menu.Init(43, 14, 140);
    for (int i = 1; i <= n; ++i) menu.AddItem(" item " + std::to_string(i));
    const int16_t choice = menu.Run();
    menu.Done();
    return choice;
  }
};

TEST_F(PopupMenuTest, RingWrapsAndPositionIsSharedAcrossMenus) {
  struct Case {
    const char* keys;
    int items;
    int16_t choice;
    int16_t position;
  };
  const Case cases[] = {
      {"Up Enter", 8, 8, -1},               // up from the first wraps to the last
      {"Enter", 3, 1, -1},                  // a negative position opens on the first
      {"Home Down Down Enter", 8, 3, 2},
      {"Enter", 3, 3, 2},                   // the next menu opens on the same ordinal
      {"Down Down Down Enter", 3, 3, 5},    // five steps around a ring of three
      {"End Enter", 4, 4, 5},               // End leaves the position as it was
      {"Home Enter", 3, 1, 0},
      {"Down Esc", 8, 0, 0},                // Esc resets it
      {"Right Right Left Enter", 8, 2, 1},  // the other arrows move too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(RunMenu(c.items, c.keys), c.choice);
    EXPECT_EQ(qb::rememberedPosition, c.position);
  }
}

TEST_F(PopupMenuTest, WidthLabelsFrameAndWhatRunLeavesBehind) {
  qb::PopupMenu menu;
  menu.Init(43, 14, 140);
  EXPECT_EQ(menu.width, 32);
  menu.Init(60, 14, 32);
  EXPECT_EQ(menu.width, 20);
  menu.AddItem(std::string(40, 'x'));
  EXPECT_EQ(menu.first->Label(), std::string(20, 'x'));
  menu.Done();
  EXPECT_EQ(menu.first, nullptr);

  menu.Init(43, 14, 140);
  menu.AddItem(std::string(31, 'a'));
  menu.AddItem("b");
  EXPECT_EQ(menu.first->Label(), std::string(31, 'a') + " ");
  EXPECT_EQ(menu.first->next->id, 2);
  EXPECT_EQ(menu.first->prev->y, 15);
  EXPECT_EQ(menu.first->next->next, menu.first);

  pc::crt::GotoXY(5, 3);
  pc::crt::CurrentAttr() = 0x09;
  Keys("Down Enter");
  EXPECT_EQ(menu.Run(), 2);
  EXPECT_EQ(pc::crt::WhereX(), 5);
  EXPECT_EQ(pc::crt::WhereY(), 3);
  EXPECT_EQ(pc::crt::CurrentAttr(), 0x07);
  EXPECT_EQ(host::TextRow(13).substr(41, 34), "\xDA" + std::string(32, '\xC4') + "\xBF");
  EXPECT_EQ(host::TextRow(16).substr(41, 34), "\xC0" + std::string(32, '\xC4') + "\xD9");
  EXPECT_EQ(host::TextRow(14)[41], '\xB3');
  EXPECT_EQ(host::TextRow(14)[74], '\xB3');
  EXPECT_EQ(host::TextAttribute(42, 13), 0x09) << "the frame in the attribute Run found";
  EXPECT_EQ(host::TextAttribute(43, 15), 0x07) << "all items normal afterwards";

  // A 0 with nothing after it does nothing.
  pc::PC().keyboard.Script(pc::KeyCode{0, 0});
  Keys("Enter");
  EXPECT_EQ(menu.Run(), 2);
  const size_t free = pc::dos::MemAvail();
  menu.Done();
  EXPECT_GT(pc::dos::MemAvail(), free) << "Done gives the items back";
}

}  // namespace
