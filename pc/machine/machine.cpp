#include "pc/machine/machine.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <limits>
#include <thread>

namespace pc {

namespace {
std::unique_ptr<Machine> g_machine;

std::tm HostLocalTime() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}
}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config) {
  wallStart_ = std::chrono::steady_clock::now();
  vga.refresh.SetRate(0, 0, config.refreshHz, config.refreshesPerRetrace);
  if (config.followsDisplay && config.time == TimeMode::Real)
    vsyncLock_ = std::make_unique<VsyncLock>(double(config.displayHz), int(config.refreshesPerRetrace));
  vectors.fill(nullptr);
  vectors[0x08] = bios::TimerInterrupt;
  vectors[0x1C] = bios::NoHandler;
  audio.Attach(&speaker);
  audio.Attach(&soundBlaster);
  audio.Attach(&ultrasound);
  ports.Map(SoundBlaster::kPort, SoundBlaster::kPort + 0x0F, &soundBlaster);
  ports.Map(Ultrasound::kPort, Ultrasound::kPort + 0x0F, &ultrasound);
  ports.Map(Ultrasound::kPort + 0x100, Ultrasound::kPort + 0x107, &ultrasound);
  audio.Attach(&opl);
  ports.Map(Opl::kIndexPort, Opl::kDataPort, &opl);

  const std::tm boot = config.clockAtBoot ? *config.clockAtBoot : HostLocalTime();
  cmos.SetBootTime(boot);
  dos.bootSeconds = DaysFromCivil(boot.tm_year + 1900, boot.tm_mon + 1, boot.tm_mday) * 86400 +
                    boot.tm_hour * 3600 + boot.tm_min * 60 + boot.tm_sec;
  dos.heapCapacity = config.heapBytes;
}

Machine::~Machine() {
  for (auto& [block, size] : dos.blocks) std::free(block);
}

Nanos Machine::WallNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallStart_)
      .count();
}

void Machine::WaitWall(Nanos t) {
  if (config_.time != TimeMode::Real) return;
  for (;;) {
    if (link_ && link_->QuitRequested()) throw HostQuit{};
    const Nanos wall = WallNow();
    if (wall >= t) return;
    // One sleep to the edge: a quit request cuts it short.
    if (link_)
      link_->SleepUnlessQuit(t - wall);
    else
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<Nanos>(t - wall, 2 * kMillisecond)));
  }
}

Nanos Machine::NextSoundRender() const {
  return ringAttached_ && config_.time == TimeMode::Real ? soundRenderedAt_ + kSoundRenderStep
                                                         : std::numeric_limits<Nanos>::max();
}

void Machine::ProcessEdgesUpTo(Nanos t) {
  for (;;) {
    const Nanos retrace = vga.NextEdge();
    const Nanos tick = pit.NextTick();
    const Nanos sound = NextSoundRender();
    const Nanos next = std::min({retrace, tick, sound});
    if (next > t) return;
    // Only what the host sees waits for the wall clock: the start of a
    // retrace latches a register and goes with whatever comes next (the
    // program's own wait for it still ends on time, in AdvanceTo).
    const bool latchOnly = retrace <= tick && retrace < sound && vga.NextEdgeStartsRetrace();
    const bool soundStep = sound < retrace && sound < tick;
    const bool frameEnds = !soundStep && retrace <= tick && !vga.NextEdgeStartsRetrace();
    if (config_.wallAtFramesOnly ? frameEnds : !latchOnly && !(soundStep && config_.soundAheadOfWall)) WaitWall(next);
    now_ = std::max(now_, next);
    if (soundStep) {
      // The host's device takes the stream a few milliseconds at a time.
      audio.RenderTo(now_);
      soundRenderedAt_ = now_;
    } else if (retrace <= tick) {
      if (vga.ProcessEdge()) {
        if (audio.HasSink()) audio.RenderTo(now_);
        soundRenderedAt_ = now_;
        PublishFrame(true);
      }
    } else {
      // Up to the tick before the sound hardware hears of it.
      if (ringAttached_) {
        audio.RenderTo(now_);
        soundRenderedAt_ = now_;
      }
      pit.TickDelivered();
      pic.Raise(0);
    }
    Service();
  }
}

void Machine::AdvanceTo(Nanos t) {
  ProcessEdgesUpTo(t);
  if (!config_.wallAtFramesOnly) WaitWall(t);
  now_ = std::max(now_, t);
  Service();
}

void Machine::Sync() {
  if (config_.time != TimeMode::Real) return;
  // A process that was stopped (Ctrl-Z, a debugger, the host asleep) finds
  // the PC far behind the wall clock: that time is skipped, not run through
  // at full speed (every retrace and tick of it, the music played into
  // nothing).
  const Nanos behind = WallNow() - now_;
  if (behind > kMostBehind) wallStart_ += std::chrono::nanoseconds(behind - kMostBehind);
  AdvanceTo(WallNow());
}

void Machine::IdleForInput() {
  if (config_.time != TimeMode::Real || !link_) {
    Advance(2 * kMillisecond);
    return;
  }
  // Nothing happens before the next edge but a key (or a quit request),
  // which ends the sleep; the cap only guards against a far edge.
  const Nanos sound = config_.soundAheadOfWall ? std::numeric_limits<Nanos>::max() : NextSoundRender();
  const Nanos until = config_.wallAtFramesOnly
                          ? std::min(vga.NextRetraceEnd(), now_ + 20 * kMillisecond)
                          : std::min({vga.NextEdge(), pit.NextTick(), sound, now_ + 20 * kMillisecond});
  if (const Nanos wall = WallNow(); until > wall) link_->SleepUntilInput(until - wall);
  Sync();
}

void Machine::Service() {
  if (link_) {
    if (link_->QuitRequested()) throw HostQuit{};
    // The BIOS buffer holds 15 keys; what does not fit waits in the link,
    // in order, until the program has read some.
    keyScratch_.clear();
    if (link_->TakeKeys(keyScratch_, Keyboard::kBufferSize - keyboard.Buffered()))
      for (KeyCode k : keyScratch_) keyboard.Push(k);
    if (vsyncLock_) FollowDisplay();
    if (link_->audioOpen != ringAttached_) {
      ringAttached_ = !ringAttached_;
      audio.SetRing(ringAttached_ ? &link_->audio : nullptr);
      soundRenderedAt_ = now_;
    }
  }
  keyboard.Collect(now_);
  if (!interruptsEnabled || serviceDepth_ > 4) return;
  for (;;) {
    const int irq = pic.Pending();
    if (irq < 0 || !interruptsEnabled) return;
    const uint8_t vector = pic.Acknowledge(irq);
    ++serviceDepth_;
    // The CPU enters an interrupt handler with interrupts off; IRET restores.
    interruptsEnabled = false;
    struct Restore {
      Machine* m;
      ~Restore() {
        m->interruptsEnabled = true;
        --m->serviceDepth_;
      }
    } restore{this};
    if (vectors[vector]) {
      vectors[vector]();
    } else {
      pic.Write(irq >= 8 ? 0xA0 : 0x20, 0x20);  // nobody home: the request is dropped
      if (irq >= 8) pic.Write(0x20, 0x20);
    }
  }
}

void Machine::FollowDisplay() {
  refreshScratch_.clear();
  if (!link_->TakeRefreshes(refreshScratch_)) return;
  const Nanos epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(wallStart_.time_since_epoch()).count();
  for (int64_t at : refreshScratch_) vsyncLock_->Refreshed(at - epoch);
  if (!vsyncLock_->Locked()) return;
  const Nanos scheduled = vga.RetraceStart(vga.NextFrameIndex());
  vga.Repace(vsyncLock_->Target(scheduled), vsyncLock_->RetracePeriodNanos());
}

void Machine::CallVector(uint8_t n) {
  if (!vectors[n]) return;
  const bool saved = interruptsEnabled;
  interruptsEnabled = false;  // INT clears IF; IRET restores it
  vectors[n]();
  interruptsEnabled = saved;
}

void Machine::AttachHost(HostLink* link) {
  link_ = link;
  audio.SetRing(nullptr);  // until the host's device is open
  ringAttached_ = false;
}

void Machine::NoteScreenUse() {
  if (screenUsed_) return;
  screenUsed_ = true;
  if (link_) {
    PublishFrame(false);
    link_->Activate();
  }
}

void Machine::PublishFrame(bool retraceEnded) {
  const bool tapped = retraceEnded && monitorTap;
  if (!screenUsed_ || (!link_ && !tapped)) return;
  if (!publishBuffer_) publishBuffer_ = std::make_unique<DisplayState>();
  CaptureDisplay(*publishBuffer_);
  if (tapped) monitorTap(*publishBuffer_, now_);
  if (link_) link_->Publish(*publishBuffer_);
}

std::vector<std::string> Machine::ConsoleLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text + "\n") {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != '\b') {
      line += c;
    }
  }
  return lines;
}

std::vector<std::string> Machine::ClosingMessages() const {
  if (vga.mode == VideoMode::Text80x25 || vga.graphicsConsole.empty()) return errorReports;
  return ConsoleLines(vga.graphicsConsole);
}

void Machine::NoteScreenCleared() { screenCleared_ = true; }

void Machine::KeepStartupText(uint8_t c) {
  constexpr size_t kKept = 80 * 25 * 2;  // a screenful
  if (c != 7 && screenUsed_ && !screenCleared_ && vga.mode == VideoMode::Text80x25 && startupText_.size() < kKept)
    startupText_ += char(c);
}

std::vector<std::string> Machine::StartupMessages() const {
  if (!screenCleared_) return {};
  return ConsoleLines(startupText_);
}

void Machine::CaptureDisplay(DisplayState& out) const {
  out.mode = vga.mode;
  out.frame = vga.Frames();
  out.textMemory = vga.textMemory;
  out.font = vga.font;
  out.startAddress = vga.latchedStart;
  out.presetRowScan = vga.latchedRowScan;
  out.cursorAddress = vga.CursorAddress();
  out.cursorStart = vga.crtc[0x0A] & 0x1F;
  out.cursorEnd = vga.crtc[0x0B] & 0x1F;
  out.cursorHidden = (vga.crtc[0x0A] & 0x20) != 0;
  out.blinkEnabled = vga.blinkEnabled;
  out.dac = vga.dac;
  if (vga.mode == VideoMode::Vga320x200) out.vgaMemory = vga.vgaMemory;
  if (vga.mode == VideoMode::Svga640x480)
    out.surface = vga.surface;
  else
    out.surface.clear();
}

void Machine::AddPowerOffHook(PowerOffHook hook) {
  if (std::find(powerOffHooks_.begin(), powerOffHooks_.end(), hook) == powerOffHooks_.end())
    powerOffHooks_.push_back(hook);
}

void Machine::RunPowerOffHooks() {
  const std::vector<PowerOffHook> hooks = std::move(powerOffHooks_);
  powerOffHooks_.clear();
  for (PowerOffHook hook : hooks) hook();
}

Machine& PC() {
  assert(g_machine && "the PC is not booted");
  return *g_machine;
}

Machine& Boot(const MachineConfig& config) {
  if (g_machine) g_machine->RunPowerOffHooks();
  g_machine.reset();
  g_machine = std::make_unique<Machine>(config);
  return *g_machine;
}

bool Booted() { return g_machine != nullptr; }
void PowerOff() {
  if (g_machine) g_machine->RunPowerOffHooks();
  g_machine.reset();
}

namespace bios {

void TimerInterrupt() {
  Machine& m = PC();
  if (++m.biosTicks >= 0x1800B0) m.biosTicks = 0;  // midnight
  m.CallVector(0x1C);
  // OUT 20h, 20h: the end of the interrupt, logged as a program's OUT is.
  m.ports.Record({m.Now(), 0x20, 0x20, true, false});
  m.pic.Write(0x20, 0x20);
  m.Service();
}

void NoHandler() {}

}  // namespace bios

}  // namespace pc
