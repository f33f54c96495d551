// setup: the sound setup program. A chain of pop-up menus on the colour text
// screen chooses the card, port, IRQ, DMA channel and mixing rate, and
// "Save and Exit" writes them to SOUND.CFG for the viewer.
#pragma once

#include <cstdint>

#include "sound/soundconfig.h"

namespace qb::setup {

// One pop-up menu. `current` is kept from one showing of the menu to the
// next; the items end at the first absent entry.
struct SetupMenu {
  const char* title;
  uint16_t current;
  const char* items[8];
};

// The six menus, holding their presets until a choice is made.
extern SetupMenu mainMenu, cardMenu, portMenu, irqMenu, dmaMenu, rateMenu;
// Puts every menu back to its preset, as a fresh start of the program has it.
void ResetMenus();

// Frame characters: top-left, top-right, bottom-left, bottom-right,
// horizontal, vertical (code page 437).
using FrameChars = uint8_t[6];
extern const FrameChars kSingleFrame, kDoubleFrame;

// Screen primitives, writing straight into the colour text buffer. Cells off
// the 80x25 screen are not written.
void FillBox(int x1, int y1, int x2, int y2, uint8_t character, uint8_t attribute);
void DrawFrame(int x1, int y1, int x2, int y2, const FrameChars& frame, uint8_t attribute);
void PutText(int x, int y, const char* text, uint8_t attribute);
void DrawBackground();
void DrawMenu(const SetupMenu& menu);
// Shows the menu until Enter or Esc; true when Esc left it (current is then
// what it was on entry).
bool RunMenu(SetupMenu& menu);

// The record the menus' positions stand for.
SoundConfig BuildSoundConfig();

constexpr const char* kSavedMessage = "Setup file saved.";
constexpr const char* kSaveErrorMessage = "Umm, error saving SOUND.CFG file.";
constexpr const char* kAbortedMessage = "Setup aborted.";

int SetupMain(int argc, char** argv);

}  // namespace qb::setup
