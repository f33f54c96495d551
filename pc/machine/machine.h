// The virtual PC: one machine, its clock, the devices on its bus wired to
// their ports, interrupts and sound, the BIOS's power-on vectors, and the
// state the services keep in it. Programs reach it through the services
// (pc/services/, the only part of the PC their build can see); tests and
// front ends reach it through PC().
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/devices/audio.h"
#include "pc/devices/bus.h"
#include "pc/devices/clock.h"
#include "pc/devices/cmos.h"
#include "pc/hostlink/host_link.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/opl.h"
#include "pc/devices/pic.h"
#include "pc/devices/pit.h"
#include "pc/devices/processor.h"
#include "pc/devices/soundblaster.h"
#include "pc/devices/speaker.h"
#include "pc/devices/ultrasound.h"
#include "pc/devices/vga.h"
#include "pc/machine/state.h"

namespace pc {

struct MachineConfig {
  TimeMode time = TimeMode::Virtual;
  Processor processor = Processor::i80486;
  // Free conventional memory the DOS heap arena stands for.
  size_t heapBytes = 458752;
  // Graphics initialisation answers "not detected" when set.
  bool graphicsFails = false;
  // Headless: how long a program may poll for keys after the script ran out
  // before the run is given up (virtual time).
  Nanos inputGiveUpAfter = 10LL * 60 * kSecond;
  // The real-time clock's reading at power-on; the host's local time if unset.
  std::optional<std::tm> clockAtBoot;
  // The vertical retrace: refreshHz / refreshesPerRetrace times a second,
  // the first at power-on (70 Hz, or paced by a host display's refreshes).
  int64_t refreshHz = 70;
  int64_t refreshesPerRetrace = 1;
  // Real time: the retrace keeps in step with the refreshes the host
  // display reports through the link; that display's rate (0: measured
  // from its refreshes, the retrace keeping refreshHz until then).
  bool followsDisplay = false;
  int64_t displayHz = 0;
  // Real time: the host's sound device keeps tens of milliseconds waiting
  // (a browser's audio worklet), so the steps of the sound's rendering go
  // ahead of the wall clock to the next edge that waits for it (a retrace's
  // end, a timer tick, the program's own wait): the host is woken for those
  // alone, not every few milliseconds.
  bool soundAheadOfWall = false;
  // Real time: only the end of a retrace, where a frame goes to the host,
  // waits for the wall clock; timer ticks, the retrace's start and the
  // program's own waits run ahead of it, by a frame at most. For a host
  // whose every wait is a return to its event loop (a browser's page),
  // which then wakes once a frame instead of at every edge, its sound
  // device keeping more than a frame waiting.
  bool wallAtFramesOnly = false;
};

using InterruptHandler = void (*)();

class Machine final : public Clock {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& Config() const { return config_; }
  TimeMode Mode() const { return config_.time; }

  // --- time -----------------------------------------------------------------
  Nanos Now() const override { return now_; }
  // Runs the PC up to time t: edges, interrupts and sound on the way. In
  // virtual time at once; in real time paced by the wall clock.
  void AdvanceTo(Nanos t);
  void Advance(Nanos d) { AdvanceTo(now_ + d); }
  // Real time: catch up with the wall clock. Virtual time: nothing.
  void Sync();
  // One step of a wait for a key. In real time with a host it sleeps to the
  // next interrupt or retrace edge, or until a key is typed, and catches up;
  // otherwise time advances by 2 ms.
  void IdleForInput();
  // Delivers pending interrupts and takes the host's keys and quit request.
  void Service();
  Nanos WallNow() const;

  // --- CPU ------------------------------------------------------------------
  bool interruptsEnabled = true;
  std::array<InterruptHandler, 256> vectors{};
  // Runs a software interrupt through the vector table (as INT n does).
  void CallVector(uint8_t n);

  // --- devices --------------------------------------------------------------
  Vga vga;
  Pic pic;
  Pit pit;
  Audio audio;  // before the devices that add to it
  Speaker speaker;
  SoundBlaster soundBlaster{*this, audio};  // 220h, IRQ 7, DMA 1
  Ultrasound ultrasound{*this, audio};      // 240h, IRQ 11, DMA 3
  Cmos cmos;
  Keyboard keyboard;
  DosState dos;
  PortBus ports;
  Opl opl{*this, audio};  // the AdLib card at 388h
  ConsoleState console;
  uint32_t biosTicks = 0;       // BIOS data area 0040:006Ch
  bool refreshToggle = false;   // port 61h bit 4, flipping with memory refresh
  Nanos inputIdleSince = -1;    // headless: since when no input is left

  // --- host -----------------------------------------------------------------
  void AttachHost(HostLink* link);
  HostLink* Link() const { return link_; }
  // The program used the screen for the first time (mode set, cursor move,
  // key read, VGA port...): the front end takes over from here.
  void NoteScreenUse();
  bool ScreenUsed() const { return screenUsed_; }
  // Console output made before the screen was used goes here too, so it
  // stays readable where the program was started.
  std::function<void(uint8_t)> consoleEcho;
  // The program cleared the screen or set a mode for the first time (its
  // first picture, its own text screen): the lines the console wrote on
  // the text screen between the screen's first use and this are kept for
  // the host (StartupMessages), as the reader had no time to read them.
  void NoteScreenCleared();
  void KeepStartupText(uint8_t c);
  // Those lines, once the screen was cleared over them (before that the
  // screen shows them).
  std::vector<std::string> StartupMessages() const;
  // Every character written through the console, screen used or not (a
  // transcript for tests and tools).
  std::function<void(uint8_t)> consoleTap;
  // Headless: called when the program looks for a key and nothing is left
  // to type, so a tool playing the reader can script the next keys.
  std::function<void()> inputTap;
  // The run time's error reports (the I/O error report a program ends with).
  std::vector<std::string> errorReports;
  // What the program said on its way out that the host must repeat where
  // the program was started, because the screen that showed it goes with
  // the program: the lines the console drew on a graphics screen since its
  // mode was set, or (on the text screen, which stays readable) the error
  // reports alone.
  std::vector<std::string> ClosingMessages() const;
  // The lines of console text, as the host repeats them: line ends end
  // them, backspaces are dropped, empty lines too.
  static std::vector<std::string> ConsoleLines(const std::string& text);

  // Every frame the monitor shows, when it begins to show (the end of each
  // retrace, once the screen is in use), with that time: recordings and
  // tests watch here.
  std::function<void(const DisplayState&, Nanos)> monitorTap;

  // Copy of what the monitor shows now.
  void CaptureDisplay(DisplayState& out) const;

  // --- power ----------------------------------------------------------------
  using PowerOffHook = void (*)();
  void AddPowerOffHook(PowerOffHook hook);
  // Runs the hooks set on this machine, each once; Boot and PowerOff call it
  // while the machine is still there.
  void RunPowerOffHooks();

 private:
  void ProcessEdgesUpTo(Nanos t);
  void WaitWall(Nanos t);
  void PublishFrame(bool retraceEnded);
  void FollowDisplay();
  Nanos NextSoundRender() const;
  // Real time with a host device: the stream is rendered this often.
  static constexpr Nanos kSoundRenderStep = 2 * kMillisecond;
  // Real time: how far the PC catches up with the wall clock at once.
  static constexpr Nanos kMostBehind = kSecond / 4;

  MachineConfig config_;
  Nanos now_ = 0;
  std::chrono::steady_clock::time_point wallStart_;
  HostLink* link_ = nullptr;
  bool screenUsed_ = false;
  bool screenCleared_ = false;
  std::string startupText_;
  int serviceDepth_ = 0;
  std::vector<KeyCode> keyScratch_;
  std::unique_ptr<VsyncLock> vsyncLock_;
  bool ringAttached_ = false;
  Nanos soundRenderedAt_ = 0;
  std::vector<int64_t> refreshScratch_;
  std::unique_ptr<DisplayState> publishBuffer_;
  std::vector<PowerOffHook> powerOffHooks_;
};

// The BIOS's own handlers, which power-on puts in the vector table.
namespace bios {
// IRQ 0: counts the tick (biosTicks), runs INT 1Ch, acknowledges.
void TimerInterrupt();
// An empty handler (IRET), the power-on INT 1Ch.
void NoHandler();
}  // namespace bios

// The machine the programs run on. Boot replaces it with a new one.
Machine& PC();
Machine& Boot(const MachineConfig& config = {});
bool Booted();
void PowerOff();

}  // namespace pc
