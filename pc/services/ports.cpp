#include "pc/services/ports.h"

#include "pc/machine/machine.h"

namespace pc {

namespace {

bool IsVgaPort(uint16_t port) { return port >= 0x3C0 && port <= 0x3DF; }

void WriteByte(Machine& m, uint16_t port, uint8_t value) {
  if (IsVgaPort(port)) {
    m.NoteScreenUse();
    m.vga.Out(port, value);
    return;
  }
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1:
      m.pic.Write(port, value);
      return;
    case 0x40: case 0x41: case 0x42: case 0x43: {
      m.audio.RenderTo(m.Now());
      m.pit.Write(port, value, m.Now());
      m.speaker.SetFrequency(m.pit.Channel2Hz(), m.Now());
      return;
    }
    case 0x61:
      m.audio.RenderTo(m.Now());
      m.speaker.SetGate(value & 3, m.Now());
      return;
    case 0x70: case 0x71:
      m.cmos.Write(port, value);
      return;
    default:
      if (PortDevice* d = m.ports.Find(port)) d->Out(port, value);
      return;
  }
}

// Reading the input status register is how programs wait for the retrace,
// so it is where time passes. A read during the retrace, or the first read
// that finds it over, is followed by a small step, so that code run right
// after seeing either edge still runs next to it; a read that finds the
// display period again is followed by the clock moving on to the next
// retrace (in real time the wait is paced by the wall clock).
uint8_t ReadInputStatus(Machine& m) {
  m.NoteScreenUse();
  if (!m.vga.InRetrace(m.Now())) m.Sync();
  const uint8_t status = m.vga.In(0x3DA, m.Now());
  const bool retrace = (status & 0x08) != 0;
  if (retrace || m.vga.statusSawRetrace)
    m.Advance(kMicrosecond);
  else
    m.AdvanceTo(m.vga.NextRetraceStart(m.Now()));
  m.vga.statusSawRetrace = retrace;
  return status;
}

uint8_t ReadByte(Machine& m, uint16_t port) {
  if (port == 0x3DA) return ReadInputStatus(m);
  if (IsVgaPort(port)) {
    m.NoteScreenUse();
    return m.vga.In(port, m.Now());
  }
  switch (port) {
    case 0x20: case 0x21: case 0xA0: case 0xA1:
      return m.pic.Read(port);
    case 0x40: case 0x41: case 0x42: case 0x43:
      return m.pit.Read(port, m.Now());
    case 0x61: {
      // Bit 4 toggles with memory refresh, bit 5 is channel 2's output.
      m.refreshToggle = !m.refreshToggle;
      return uint8_t(m.speaker.Bits() | (m.refreshToggle ? 0x10 : 0) |
                     (m.speaker.Sounding(m.Now()) ? 0x20 : 0));
    }
    case 0x70: case 0x71:
      return m.cmos.Read(port, m.Now());
    default:
      if (PortDevice* d = m.ports.Find(port)) return d->In(port);
      return 0xFF;
  }
}

}  // namespace

void Out(uint16_t port, uint8_t value) {
  Machine& m = PC();
  m.ports.Record({m.Now(), port, value, true, false});
  WriteByte(m, port, value);
  m.Service();
}

void OutW(uint16_t port, uint16_t value) {
  Machine& m = PC();
  m.ports.Record({m.Now(), port, value, true, true});
  WriteByte(m, port, uint8_t(value));
  WriteByte(m, uint16_t(port + 1), uint8_t(value >> 8));
  m.Service();
}

void OutString(uint16_t port, const uint8_t* values, size_t count) {
  Machine& m = PC();
  // The DAC's data port takes the whole string in one go: no device can be
  // mapped over the VGA's ports, and nothing between the writes moves.
  if (port == 0x3C9) {
    for (size_t i = 0; i < count && m.ports.logging; ++i) m.ports.Record({m.Now(), port, values[i], true, false});
    if (count != 0) m.NoteScreenUse();
    m.vga.WriteDacData(values, count);
    m.Service();
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    m.ports.Record({m.Now(), port, values[i], true, false});
    WriteByte(m, port, values[i]);
  }
  m.Service();
}

uint8_t In(uint16_t port) {
  Machine& m = PC();
  const Nanos at = m.Now();
  const uint8_t v = ReadByte(m, port);
  m.ports.Record({at, port, v, false, false});
  m.Service();
  return v;
}

void DisableInterrupts() { PC().interruptsEnabled = false; }
void EnableInterrupts() {
  Machine& m = PC();
  m.interruptsEnabled = true;
  m.Service();
}
bool InterruptsEnabled() { return PC().interruptsEnabled; }
void RestoreInterruptFlag(bool enabled) { PC().interruptsEnabled = enabled; }

}  // namespace pc
