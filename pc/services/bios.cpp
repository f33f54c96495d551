#include "pc/services/bios.h"

#include "pc/services/dos.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"

namespace pc {

namespace {

constexpr Nanos kIdleStep = 100 * kMicrosecond;

// The VGA BIOS reads cursor shapes given for an 8-line cell as what they
// mean on its 16-line cells: 6-7 is the underline, 0-7 the block.
uint8_t EmulateCursorLine(uint8_t line) { return line < 4 ? line : uint8_t(line + 7); }

void SetCursorShapeRegs(Machine& m, uint8_t ch, uint8_t cl) {
  uint8_t start = ch & 0x1F, end = cl & 0x1F;
  if (start <= 7 && end <= 7 && start <= end) {
    start = EmulateCursorLine(start);
    end = EmulateCursorLine(end);
  }
  m.vga.SetCursorShape(uint8_t((ch & 0x20) | start), end);
}

void VideoService(Machine& m, Registers& r) {
  m.NoteScreenUse();
  switch (r.ah()) {
    case 0x00: {  // set mode
      const uint8_t mode = r.al() & 0x7F;
      m.NoteScreenCleared();
      if (mode == 0x13) {
        m.vga.SetMode13h();
      } else if (mode <= 3 || mode == 7) {
        m.vga.SetTextMode();
      }
      return;
    }
    case 0x01:
      SetCursorShapeRegs(m, r.ch(), r.cl());
      return;
    case 0x02: {
      const int row = r.dh() < kTextRows ? r.dh() : kTextRows - 1;
      const int col = r.dl() < kTextColumns ? r.dl() : kTextColumns - 1;
      m.vga.SetCursorAddress(uint16_t(row * kTextColumns + col));
      return;
    }
    case 0x03: {
      const uint16_t at = m.vga.CursorAddress();
      r.dx = uint16_t((at / kTextColumns) << 8 | (at % kTextColumns));
      r.cx = uint16_t(m.vga.crtc[0x0A] << 8 | m.vga.crtc[0x0B]);
      return;
    }
    case 0x0F:
      r.ax = uint16_t(kTextColumns << 8 | (m.vga.mode == VideoMode::Vga320x200 ? 0x13 : 0x03));
      r.bx &= 0x00FF;
      return;
    case 0x10:
      if (r.al() == 0x03) m.vga.blinkEnabled = r.bl() != 0;
      return;
    case 0x11:
      // Load a user character set into block 0, keeping the character height.
      if ((r.al() == 0x00 || r.al() == 0x10) && r.pointer && r.bl() == 0)
        m.vga.LoadUserFont(static_cast<const uint8_t*>(r.pointer), r.bh(), r.dx, r.cx);
      return;
    default:
      return;
  }
}

// Headless, with nothing left to type: the input tap may script more.
void AskForInput(Machine& m) {
  if (!m.inputTap || !m.keyboard.Exhausted()) return;
  m.inputTap();
  m.keyboard.Collect(m.Now());
}

KeyCode WaitForKey(Machine& m) {
  m.NoteScreenUse();
  for (;;) {
    m.Sync();
    m.Service();
    if (m.keyboard.Available()) return m.keyboard.Take();
    if (m.Mode() == TimeMode::Virtual && !m.Link()) {
      AskForInput(m);
      if (m.keyboard.Available()) continue;
      const Nanos next = m.keyboard.NextScriptTime();
      if (next < 0) throw InputExhausted{};
      m.AdvanceTo(std::max(next, m.Now()));
    } else {
      m.IdleForInput();
    }
  }
}

void KeyboardService(Machine& m, Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      r.ax = WaitForKey(m).Word();
      return;
    case 0x01:
    case 0x11:
      if (bios::detail::KeyWaiting(m)) {
        r.ax = m.keyboard.Peek().Word();
        r.flags &= uint16_t(~Registers::kZero);
      } else {
        r.flags |= Registers::kZero;
      }
      return;
    case 0x02:
      r.SetAl(0);
      return;
    default:
      return;
  }
}

void DosService(Machine& m, Registers& r) {
  (void)m;
  switch (r.ah()) {
    case 0x2A: {
      const dos::Date d = dos::GetDate();
      r.cx = uint16_t(d.year);
      r.dx = uint16_t(d.month << 8 | d.day);
      r.SetAl(uint8_t(d.dayOfWeek));
      return;
    }
    case 0x2B:
      r.SetAl(dos::SetDate(r.cx, r.dh(), r.dl()) ? 0x00 : 0xFF);
      return;
    case 0x2C: {
      const dos::Time t = dos::GetTime();
      r.cx = uint16_t(t.hour << 8 | t.minute);
      r.dx = uint16_t(t.second << 8 | t.hundredths);
      return;
    }
    case 0x2D:
      r.SetAl(dos::SetTime(r.ch(), r.cl(), r.dh(), r.dl()) ? 0x00 : 0xFF);
      return;
    case 0x30:
      r.ax = 0x1606;  // DOS 6.22
      return;
    default:
      r.flags |= Registers::kCarry;
      return;
  }
}

}  // namespace

namespace bios::detail {
// A key test: true when a key waits. When none does, a little time passes,
// so polling loops move on in virtual time as they would in real time.
bool KeyWaiting(Machine& m) {
  m.NoteScreenUse();
  m.Sync();
  m.Service();
  if (m.keyboard.Available()) return true;
  Nanos& idleSince = m.inputIdleSince;
  if (m.Mode() == TimeMode::Virtual && !m.Link()) AskForInput(m);
  if (m.keyboard.Available()) return true;
  if (m.Mode() == TimeMode::Virtual && !m.Link() && m.keyboard.Exhausted()) {
    if (idleSince < 0) idleSince = m.Now();
    if (m.Now() - idleSince > m.Config().inputGiveUpAfter) throw InputExhausted{};
  } else {
    idleSince = -1;
  }
  m.Advance(kIdleStep);
  return m.keyboard.Available();
}
KeyCode WaitKey(Machine& m) { return WaitForKey(m); }
}  // namespace bios::detail

void Intr(uint8_t n, Registers& regs) {
  Machine& m = PC();
  switch (n) {
    case 0x10: VideoService(m, regs); break;
    case 0x16: KeyboardService(m, regs); break;
    case 0x21: DosService(m, regs); break;
    default: m.CallVector(n); break;
  }
  m.Service();
}

namespace bios {

uint32_t TickCount() { return PC().biosTicks; }

void SetVideoMode(uint8_t mode) {
  Registers r;
  r.ax = mode;
  Intr(0x10, r);
}

void SetCursorShape(uint8_t start, uint8_t end) {
  Registers r;
  r.ax = 0x0100;
  r.cx = uint16_t(start << 8 | end);
  Intr(0x10, r);
}

void SetCursorPosition(int row, int col) {
  Registers r;
  r.ax = 0x0200;
  r.dx = uint16_t((row & 0xFF) << 8 | (col & 0xFF));
  Intr(0x10, r);
}

void GetCursorPosition(int& row, int& col) {
  Registers r;
  r.ax = 0x0300;
  Intr(0x10, r);
  row = r.dh();
  col = r.dl();
}

uint16_t ReadKeyWord() {
  Registers r;
  r.ax = 0x0000;
  Intr(0x16, r);
  return r.ax;
}

}  // namespace bios
}  // namespace pc
