// The pop-up menu: a framed column of one-line items, one highlighted,
// moved with the cursor keys, chosen with Enter, left with Esc. The items
// form a ring, so moving past either end wraps around.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// Net highlight moves away from the first item in the last Run of any
// menu: every menu opens where the last choice was made.
extern int16_t rememberedPosition;
void ResetPopupMenus();  // the first item, as a fresh process has it

class MenuItem {
 public:
  void Init(MenuItem* prevItem, MenuItem* nextItem, int16_t column, int16_t row, int16_t itemId,
            const std::string& text);
  void DrawItem(bool highlighted) const;
  int16_t Id() const { return id; }

  MenuItem* prev = nullptr;
  MenuItem* next = nullptr;
  int16_t x = 0;
  int16_t y = 0;
  int16_t id = 0;
  // The text, at most 32 characters, padded to the menu width. Kept inside
  // the item (a short string of fixed room), since items live on the DOS heap.
  uint8_t labelLength = 0;
  char labelText[32] = {};

  std::string Label() const { return std::string(labelText, labelLength); }

  // In DOS memory: two far pointers, three words and a string of 32.
  static constexpr size_t kDosBytes = 4 + 4 + 2 + 2 + 2 + (1 + 32);
};

class PopupMenu {
 public:
  void Init(int16_t column, int16_t row, int16_t columns);
  // False when the item could not be allocated (the menu is unchanged).
  bool AddItem(const std::string& text);
  void Draw();
  // 0 for Esc, else the id of the chosen item.
  int16_t Run();
  void Done();

  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t count = 0;
  MenuItem* first = nullptr;
  MenuItem* current = nullptr;
};

}  // namespace qb
