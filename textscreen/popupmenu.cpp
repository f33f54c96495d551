#include "textscreen/popupmenu.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "pc/services/crt.h"
#include "pc/services/dos.h"

namespace qb {

int16_t rememberedPosition = 0;
void ResetPopupMenus() { rememberedPosition = 0; }

// Items are plain records on the DOS heap: what the PC frees at power-off
// needs no destructor run.
static_assert(std::is_trivially_destructible_v<MenuItem>);

namespace {

constexpr size_t kMaxLabel = 32;
constexpr int16_t kMaxWidth = 32, kScreenColumns = 80;
constexpr uint8_t kHighlighted = 0x70, kNormal = 0x07;
constexpr char kTopLeft = char(0xDA), kTopRight = char(0xBF), kBottomLeft = char(0xC0), kBottomRight = char(0xD9);
constexpr char kHorizontal = char(0xC4), kVertical = char(0xB3);
constexpr int kUp = 0x4800, kLeft = 0x4B00, kDown = 0x5000, kRight = 0x4D00, kHome = 0x4700, kEnd = 0x4F00;
constexpr int kEnter = 0x000D, kEsc = 0x001B;

// A character, or an extended key as its scan code times 256; a lone 0
// with nothing after it reads as 0.
int ReadMenuKey() {
  const uint8_t c = uint8_t(pc::crt::ReadKey());
  if (c != 0) return c;
  if (!pc::crt::KeyPressed()) return 0;
  return uint8_t(pc::crt::ReadKey()) * 256;
}

void HorizontalLine(int16_t x, int16_t y, int16_t width, char left, char right) {
  pc::crt::GotoXY(x - 1, y);
  pc::crt::Write(left);
  pc::crt::Write(std::string(size_t(width > 0 ? width : 0), kHorizontal));
  pc::crt::Write(right);
}

}  // namespace

void MenuItem::Init(MenuItem* prevItem, MenuItem* nextItem, int16_t column, int16_t row, int16_t itemId,
                    const std::string& text) {
  prev = prevItem;
  next = nextItem;
  x = column;
  y = row;
  id = itemId;
  labelLength = uint8_t(std::min(text.size(), kMaxLabel));
  std::memcpy(labelText, text.data(), labelLength);
}

void MenuItem::DrawItem(bool highlighted) const {
  pc::crt::CurrentAttr() = highlighted ? kHighlighted : kNormal;
  pc::crt::GotoXY(x, y);
  pc::crt::Write(std::string_view(labelText, labelLength));
}

void PopupMenu::Init(int16_t column, int16_t row, int16_t columns) {
  x = column;
  y = row;
  width = columns;
  if (width > kMaxWidth) width = kMaxWidth;
  if (x + width > kScreenColumns) width = int16_t(kScreenColumns - x);
  count = 0;
  first = nullptr;
}

bool PopupMenu::AddItem(const std::string& text) {
  // Items live on the DOS heap like the rest of the program's data.
  void* block = pc::dos::GetRecord<MenuItem>();
  if (!block) return false;
  std::string padded = text.substr(0, kMaxLabel);
  ++count;
  padded.resize(size_t(width > 0 ? width : 0), ' ');
  MenuItem* item = new (block) MenuItem;
  item->Init(nullptr, nullptr, x, int16_t(y + count - 1), count, padded);
  if (!first) {
    first = item;
    item->prev = item->next = item;
  } else {
    item->prev = first->prev;
    item->next = first;
    first->prev->next = item;
    first->prev = item;
  }
  return true;
}

void PopupMenu::Draw() {
  current = first;
  if (!first) return;  // every item failed to allocate
  HorizontalLine(x, int16_t(y - 1), width, kTopLeft, kTopRight);
  for (int16_t r = y; r <= y + count - 1; ++r) {
    pc::crt::GotoXY(x - 1, r);
    pc::crt::Write(kVertical);
    pc::crt::GotoXY(x + width, r);
    pc::crt::Write(kVertical);
  }
  HorizontalLine(x, int16_t(y + count), width, kBottomLeft, kBottomRight);
  current = first;
  do {
    current->DrawItem(false);
    current = current->next;
  } while (current != first);
}

int16_t PopupMenu::Run() {
  const int column = pc::crt::WhereX(), row = pc::crt::WhereY();
  Draw();
  if (!current) return 0;
  for (int i = 0; i < rememberedPosition; ++i) current = current->next;
  int16_t result = 0;
  for (;;) {
    current->DrawItem(true);
    const int key = ReadMenuKey();
    current->DrawItem(false);
    if (key == kUp || key == kLeft) {
      current = current->prev;
      --rememberedPosition;
    } else if (key == kDown || key == kRight) {
      current = current->next;
      ++rememberedPosition;
    } else if (key == kHome) {
      current = first;
      rememberedPosition = 0;
    } else if (key == kEnd) {
      current = first->prev;  // the position is left as it was
    } else if (key == kEnter) {
      result = current->id;
      break;
    } else if (key == kEsc) {
      result = 0;
      rememberedPosition = 0;
      break;
    }
  }
  pc::crt::GotoXY(column, row);
  return result;
}

void PopupMenu::Done() {
  if (first) {
    first->prev->next = nullptr;
    while (first) {
      MenuItem* item = first;
      first = item->next;
      item->~MenuItem();
      pc::dos::FreeMem(item);
    }
  }
  current = nullptr;
}

}  // namespace qb
