// IN and OUT as the programs use them, and the interrupt flag (CLI, STI).
// The bus behind them, where the devices plug in, is pc/devices/bus.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// Port I/O on the current machine.
void Out(uint16_t port, uint8_t value);
void OutW(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1
uint8_t In(uint16_t port);
// REP OUTSB: count bytes to one port, each logged and written as Out does,
// with what waits for the CPU served once after the last. Nothing in between
// moves the clock or raises a request, so the writes and what the handlers
// see are those of count Outs.
void OutString(uint16_t port, const uint8_t* values, size_t count);

// CLI / STI.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
// The flag put back as a routine saved it, without delivering what waits
// (POPF on the way out of a routine the program is abandoning).
void RestoreInterruptFlag(bool enabled);

}  // namespace pc
