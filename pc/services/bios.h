// Software interrupts: the BIOS video (10h) and keyboard (16h) services, the
// DOS date and time functions (21h), and the BIOS timer tick count (its
// IRQ 0 handler is the machine's, pc/machine/machine.h).
#pragma once

#include <cstdint>

namespace pc {

// A register record for a software-interrupt call. Real-mode segments do not
// exist here, so a far pointer (ES:BP, DS:DX) travels as `pointer`.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  uint16_t flags = 0;
  const void* pointer = nullptr;

  static constexpr uint16_t kCarry = 0x0001, kZero = 0x0040;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void SetAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | v << 8); }
  void SetAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
};

// INT n with the registers in and out.
void Intr(uint8_t n, Registers& regs);

namespace bios {

// The BIOS timer tick count (0040:006Ch), 18.2065 a second at the BIOS rate.
uint32_t TickCount();

// Conveniences over Intr for the services the programs use.
void SetVideoMode(uint8_t mode);
void SetCursorShape(uint8_t start, uint8_t end);
void SetCursorPosition(int row, int col);  // 0-based
void GetCursorPosition(int& row, int& col);
uint16_t ReadKeyWord();  // INT 16h function 0: scan code high, character low

}  // namespace bios

class Machine;
struct KeyCode;
namespace bios::detail {
// The key test and the blocking key wait shared by the BIOS and the console.
bool KeyWaiting(Machine& m);
KeyCode WaitKey(Machine& m);
}  // namespace bios::detail
}  // namespace pc
