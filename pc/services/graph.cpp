/*
 * Keeps a small driver table, a pending result code and an up flag, and switches the machine
 * between text and a 256-colour surface. A program registers a driver name, passes the number it
 * gets to InitGraph, then draws through the pixel pointer published there until CloseGraph
 * withdraws it. Failures are left in the shared state for GraphResult to collect.
 */
#include "pc/services/graph.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/services/program.h"

namespace pc::graph {

uint8_t* detail::g_upPixels = nullptr;

namespace {

constexpr int kFirstUserDriver = 11;
constexpr int kMaxUserDrivers = 10;
constexpr int kSvgaMode640x480 = 2;

struct State {
  std::vector<std::string> drivers;  // user drivers by number - kFirstUserDriver
  int result = grOk;
  bool up = false;
};
State g_state;

// The drivers, the result and the surface belong to the machine they were
// set on: no picture draws into a machine that is gone, and a new boot
// finds the interface as at power-on.
State& Changing() {
  // Hooks Reset to power-off before the state is changed, so code that alters it should come
  // through here first.
  if (Booted()) AtPowerOff(Reset);
  return g_state;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void Reset() {
  g_state = State{};
  detail::g_upPixels = nullptr;
}

// Numbers follow the order of registration: the first name gets 11, the tenth 20. A name already
// present, in whatever case, gets its old number back, even when the table is full.
int InstallUserDriver(const std::string& name) {
  State& state = Changing();
  const std::string key = Lower(name);
  for (size_t i = 0; i < state.drivers.size(); ++i)
    if (state.drivers[i] == key) return kFirstUserDriver + int(i);
  if (int(state.drivers.size()) >= kMaxUserDrivers) {
    state.result = grError;
    return grError;
  }
  state.drivers.push_back(key);
  return kFirstUserDriver + int(state.drivers.size()) - 1;
}

void InitGraph(int& driver, int& mode, const std::string& driverDirectory) {
  (void)driverDirectory;  // the driver is part of this PC; no file is loaded
  Machine& m = PC();
  Changing();
  m.NoteScreenUse();
  // Driver 11 gives index 0; a number below 11 goes negative and is refused before it can index
  // the table.
  const int index = driver - kFirstUserDriver;
  int result = grOk;
  if (index < 0 || index >= int(g_state.drivers.size()))
    result = grInvalidDriver;
  else if (g_state.drivers[size_t(index)] != "svga256")
    result = grFileNotFound;
  else if (m.Config().graphicsFails)
    result = grNotDetected;
  else if (mode != kSvgaMode640x480)
    result = grInvalidMode;
  g_state.result = result;
  if (result != grOk) {
    // The caller's driver number is overwritten, so it must be set again before a retry. A surface
    // already up stays up.
    driver = result;
    return;
  }
  m.vga.SetSurfaceMode();
  m.NoteScreenCleared();
  g_state.up = true;
  detail::g_upPixels = m.vga.surface.data();
}

// Reading clears the code, so a second call in a row returns grOk; keep the value if it is needed
// twice.
int GraphResult() {
  const int r = g_state.result;
  g_state.result = grOk;
  return r;
}

std::string GraphErrorMsg(int code) {
  switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "(BGI) graphics not installed";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound: return "Device driver file not found";
    case grInvalidDriver: return "Invalid device driver file";
    case grNoLoadMem: return "Not enough memory to load driver";
    case grInvalidMode: return "Invalid graphics mode for selected driver";
    case grError: return "Graphics error";
    default: return "Graphics error (" + std::to_string(code) + ")";
  }
}

void SetRGBPalette(int colour, int red, int green, int blue) {
  Machine& m = PC();
  if (!g_state.up) {
    Changing().result = grNoInitGraph;
    return;
  }
  if (colour < 0 || colour > 255) return;
  // Each colour has three consecutive bytes, so colour 2 starts at 6. The mask keeps the low six
  // bits: 64 wraps to 0 instead of stopping at 63.
  m.vga.dac[size_t(colour) * 3] = uint8_t(red & 63);
  m.vga.dac[size_t(colour) * 3 + 1] = uint8_t(green & 63);
  m.vga.dac[size_t(colour) * 3 + 2] = uint8_t(blue & 63);
}

uint8_t GetPixel(int x, int y) {
  Machine& m = PC();
  if (!g_state.up || x < 0 || y < 0 || x >= kSurfaceWidth || y >= kSurfaceHeight) return 0;
  return m.vga.surface[size_t(y) * kSurfaceWidth + size_t(x)];
}

int GetMaxX() { return kSurfaceWidth - 1; }
int GetMaxY() { return kSurfaceHeight - 1; }

void CloseGraph() {
  // A repeated call leaves the screen alone. Registered drivers survive closing, so InitGraph can
  // use the same number again.
  if (!g_state.up) return;
  g_state.up = false;
  detail::g_upPixels = nullptr;
  PC().vga.SetTextMode();
}

}  // namespace pc::graph
