#include "setup/setup.h"

#include <cstring>
#include <string>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/services/memory.h"
#include "pc/services/ports.h"
#include "sound/cardtype.h"

namespace qb::setup {

namespace {

constexpr int kColumns = 80, kRows = 25;

constexpr uint8_t kBackgroundAttr = 0x07;  // light grey on black
constexpr uint8_t kTitleBarAttr = 0x4F;    // white on red
constexpr uint8_t kMenuAttr = 0x1F;        // white on blue
constexpr uint8_t kHighlightAttr = 0x71;   // blue on light grey

constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kEnter = 13, kEsc = 27;

// Main menu positions; the index doubles as the outcome.
constexpr uint16_t kSelectHardware = 0, kSaveAndExit = 1, kAborted = 2;

const SetupMenu kMainPreset = {" Main Menu ", 0, {"Select Hardware", "Save and Exit"}};
// The card menu's positions are the card types.
const SetupMenu kCardPreset = {" Select Soundcard ",
                               1,
                               {"None               ", "Sound Blaster      ", "Sound Blaster 2.01 ",
                                "Sound Blaster Pro  ", "Sound Blaster 16   ", "Gravis Ultrasound  "}};
const SetupMenu kPortPreset = {" Select I/O Port ", 1, {"210", "220", "230", "240", "250", "260", "270", "280"}};
const SetupMenu kIrqPreset = {" Select IRQ Line ",
                              3,
                              {"IRQ 2 ", "IRQ 3 ", "IRQ 5 ", "IRQ 7 ", "IRQ 10", "IRQ 11", "IRQ 12", "IRQ 15"}};
const SetupMenu kDmaPreset = {" Select DMA Channel ", 1, {"DMA 0", "DMA 1", "DMA 3"}};
const SetupMenu kRatePreset = {" Select Mixing Rate ",
                               2,
                               {" 8000 Hz", "12000 Hz", "16000 Hz", "20000 hz", "22000 Hz", "28000 Hz",
                                "36000 Hz", "44100 Hz"}};

constexpr uint8_t kIrqLines[8] = {2, 3, 5, 7, 10, 11, 12, 15};
constexpr uint8_t kDmaChannels[3] = {0, 1, 3};
constexpr uint16_t kMixRates[8] = {8000, 12000, 16000, 20000, 22000, 28000, 36000, 44100};

void PutCell(int x, int y, uint8_t character, uint8_t attribute) {
  if (x < 0 || x >= kColumns || y < 0 || y >= kRows) return;
  uint8_t* cell = pc::TextMemoryPointer() + (y * kColumns + x) * 2;
  cell[0] = character;
  cell[1] = attribute;
}

int TextLength(const char* text) { return int(std::strlen(text)); }

int ItemCount(const SetupMenu& menu) {
  int n = 0;
  while (n < 8 && menu.items[n]) ++n;
  return n;
}

// INT 16h function 0: the character code, or for a key without one its scan
// code times 256.
uint16_t ReadKey() {
  const uint16_t word = pc::bios::ReadKeyWord();
  return (word & 0xFF) != 0 ? uint16_t(word & 0xFF) : uint16_t(word & 0xFF00);
}

// Waits for the start of a vertical retrace, so the menu is redrawn out of sight.
void WaitRetraceStart() {
  while (pc::In(0x3DA) & 0x08) {
  }
  while (!(pc::In(0x3DA) & 0x08)) {
  }
}

void SetCursorLines(uint8_t start, uint8_t end) {
  pc::Registers r;
  r.SetAh(0x01);
  r.cx = uint16_t(start << 8 | end);
  pc::Intr(0x10, r);
}

// Writes the record beside SOUND.CFG, in a temporary file of this save's
// own, and only then puts it in SOUND.CFG's place, so a failed save leaves
// the old file as it was and saves at the same time do not meet. Errors of
// the steps are collected and tested once, at the end.
bool SaveSoundConfig(const SoundConfig& config) {
  using namespace pc::dos;
  // A read-only SOUND.CFG refuses the save, as creating it over the old one would.
  uint8_t attributes = 0;
  if (GetAttributes(kSoundConfigFile, attributes) == kOk && (attributes & (kReadOnlyAttr | kDirectoryAttr)))
    return false;
  File file;
  std::string temporary;
  if (file.CreateTemporary(temporary) != kOk) return false;
  const std::array<uint8_t, 8> bytes = config.Bytes();
  bool failed = file.Write(bytes.data(), bytes.size()) != kOk;
  failed |= file.Close() != kOk;
  if (!failed) failed = Rename(temporary, kSoundConfigFile) != kOk;
  if (failed) Erase(temporary);
  return !failed;
}

}  // namespace

SetupMenu mainMenu = kMainPreset, cardMenu = kCardPreset, portMenu = kPortPreset, irqMenu = kIrqPreset,
          dmaMenu = kDmaPreset, rateMenu = kRatePreset;

void ResetMenus() {
  mainMenu = kMainPreset;
  cardMenu = kCardPreset;
  portMenu = kPortPreset;
  irqMenu = kIrqPreset;
  dmaMenu = kDmaPreset;
  rateMenu = kRatePreset;
}

const FrameChars kSingleFrame = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
const FrameChars kDoubleFrame = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

void FillBox(int x1, int y1, int x2, int y2, uint8_t character, uint8_t attribute) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) PutCell(x, y, character, attribute);
}

void DrawFrame(int x1, int y1, int x2, int y2, const FrameChars& frame, uint8_t attribute) {
  const int w = x2 - x1 - 1, h = y2 - y1 - 1;
  if (w < 0 || h < 0) return;
  PutCell(x1, y1, frame[0], attribute);
  FillBox(x1 + 1, y1, x2 - 1, y1, frame[4], attribute);
  PutCell(x2, y1, frame[1], attribute);
  for (int y = y1 + 1; y < y2; ++y) {
    PutCell(x1, y, frame[5], attribute);
    FillBox(x1 + 1, y, x2 - 1, y, ' ', attribute);
    PutCell(x2, y, frame[5], attribute);
  }
  PutCell(x1, y2, frame[2], attribute);
  FillBox(x1 + 1, y2, x2 - 1, y2, frame[4], attribute);
  PutCell(x2, y2, frame[3], attribute);
}

void PutText(int x, int y, const char* text, uint8_t attribute) {
  for (; *text; ++text, ++x) PutCell(x, y, uint8_t(*text), attribute);
}

void DrawBackground() {
  FillBox(0, 0, 79, 24, 0xB2, kBackgroundAttr);
  DrawFrame(0, 0, 79, 2, kDoubleFrame, kTitleBarAttr);
  FillBox(0, 24, 79, 24, ' ', kMenuAttr);
  PutText(27, 1, "Quillbyte #4 Sound Setup", kTitleBarAttr);
}

void DrawMenu(const SetupMenu& menu) {
  const int count = ItemCount(menu);
  int width = TextLength(menu.title);
  for (int j = 0; j < count; ++j)
    if (TextLength(menu.items[j]) > width) width = TextLength(menu.items[j]);
  width += 6;
  const int height = count + 2;
  const int left = (kColumns - width) / 2, top = (kRows - height) / 2;

  DrawFrame(left, top, left + width - 1, top + height - 1, kSingleFrame, kMenuAttr);
  PutText(left + (width - TextLength(menu.title)) / 2, top, menu.title, kMenuAttr);
  for (int j = 0; j < count; ++j) {
    const int row = top + 1 + j;
    const int column = left + (width - TextLength(menu.items[j])) / 2;
    if (j == menu.current) {
      FillBox(left + 1, row, left + width - 2, row, ' ', kHighlightAttr);
      PutText(column, row, menu.items[j], kHighlightAttr);
    } else {
      PutText(column, row, menu.items[j], kMenuAttr);
    }
  }
}

bool RunMenu(SetupMenu& menu) {
  const uint16_t remembered = menu.current;
  uint16_t key;
  do {
    WaitRetraceStart();
    DrawMenu(menu);
    key = ReadKey();
    if (key == kUp) {
      if (menu.current > 0) --menu.current;
    } else if (key == kDown) {
      if (menu.current < 7 && menu.items[menu.current + 1]) ++menu.current;
    }
  } while (key != kEnter && key != kEsc);
  if (key == kEsc) {
    menu.current = remembered;
    return true;
  }
  return false;
}

SoundConfig BuildSoundConfig() {
  SoundConfig config;
  config.cardType = uint8_t(cardMenu.current);
  config.reserved = 0;
  config.ioPort = uint16_t(0x210 + 0x10 * portMenu.current);
  config.irqLine = kIrqLines[irqMenu.current];
  config.dmaChannel = kDmaChannels[dmaMenu.current];
  config.mixRate = kMixRates[rateMenu.current];
  if (IsSlowCard(config.Card()) && config.mixRate >= kSlowCardRateLimit) config.mixRate = kSlowCardRateLimit;
  return config;
}

int SetupMain(int, char**) {
  pc::bios::SetVideoMode(3);
  SetCursorLines(0x20, 0x20);  // hidden

  for (;;) {
    DrawBackground();
    if (RunMenu(mainMenu)) {
      mainMenu.current = kAborted;
      break;
    }
    if (mainMenu.current != kSelectHardware) break;  // Save and Exit
    if (RunMenu(cardMenu) || CardType(cardMenu.current) == CardType::kNone) continue;
    if (RunMenu(portMenu) || RunMenu(irqMenu) || RunMenu(dmaMenu)) continue;
    // The Ultrasound mixes on the card: it has no rate to choose.
    if (CardType(cardMenu.current) != CardType::kUltrasound && RunMenu(rateMenu)) continue;
    mainMenu.current = kSaveAndExit;
  }

  pc::bios::SetVideoMode(3);
  const char* message = kAbortedMessage;
  if (mainMenu.current == kSaveAndExit)
    message = SaveSoundConfig(BuildSoundConfig()) ? kSavedMessage : kSaveErrorMessage;
  pc::crt::WriteLine(message);
  SetCursorLines(6, 7);
  return 0;
}

}  // namespace qb::setup
