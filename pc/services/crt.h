// The console the programs write through: text at the console cursor in
// currentAttr, wrapping and scrolling inside 80x25, the cursor, delays, the
// speaker tone and the keyboard, as the run time's console unit offers them.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::crt {

// Attribute byte of console output: bits 0-2 foreground, 3 bright, 4-6
// background, 7 blink.
uint8_t& CurrentAttr();
void TextColor(uint8_t colour);       // 0..15: bits 0-3, clears blink
void TextBackground(uint8_t colour);  // 0..7: bits 4-6

void Write(char c);
void Write(std::string_view text);
void WriteLine(std::string_view text = {});

int WhereX();  // 1-based column
int WhereY();  // 1-based row
void GotoXY(int x, int y);
void ClrScr();
void ClrEol();

void Delay(unsigned milliseconds);
void Sound(unsigned hz);  // PIT channel 2 and the speaker gate
void NoSound();

bool KeyPressed();
// Blocking; an extended key reads as 0, then its scan code on the next call.
char ReadKey();

// Resets the console to its power-on state (cursor home, attribute 7).
void Reset();

}  // namespace pc::crt
