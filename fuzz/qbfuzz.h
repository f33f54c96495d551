// What the fuzz targets share: the headless PC, booted once per process, a
// scratch issue directory the inputs are written into under the names the
// program opens, and the checks every input ends with.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "textscreen/ansiscreen.h"

namespace qbfuzz {

// A program left polling for keys with none to come gives up after this much
// virtual time, so no input keeps a target waiting.
inline constexpr pc::Nanos kGiveUp = 200 * pc::kMillisecond;

inline const std::filesystem::path& ScratchDirectory() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/qb-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) {
      std::perror("mkdtemp");
      std::abort();
    }
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline void RemoveScratchDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(ScratchDirectory(), ec);
}

// The machine of this process, booted on the first call.
inline pc::Machine& Machine() {
  static pc::Machine* machine = [] {
    pc::MachineConfig config;
    config.inputGiveUpAfter = kGiveUp;
    std::tm boot{};
    boot.tm_year = 97;
    boot.tm_mon = 5;
    boot.tm_mday = 1;
    boot.tm_hour = 12;
    config.clockAtBoot = boot;
    pc::Machine& m = pc::Boot(config);
    pc::dos::SetIssueDirectory(ScratchDirectory());
    std::atexit(RemoveScratchDirectory);
    return &m;
  }();
  return *machine;
}

// A failed check is a finding: libFuzzer saves the input.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// Writes (or replaces) a file of the scratch issue directory.
inline void Put(const std::string& name, std::string_view bytes) {
  std::ofstream out(ScratchDirectory() / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  Check(bool(out), "scratch file written");
}

inline std::string Get(const std::string& name) {
  std::ifstream in(ScratchDirectory() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keys of a script ("Down wait:100 Esc") arriving from now on.
inline void ScriptKeys(const std::string& script) {
  std::vector<std::pair<pc::Nanos, pc::KeyCode>> keys;
  Check(pc::keys::ParseScript(script, keys), "key script parses");
  pc::Machine& m = Machine();
  m.keyboard.ScriptKeys(keys, m.Now());
}

// The console and keyboard as a new run finds them; keys an earlier input
// did not read are dropped.
inline void ResetInput() {
  pc::Machine& m = Machine();
  while (m.keyboard.ScriptPending()) {
    m.AdvanceTo(std::max(m.Now(), m.keyboard.NextScriptTime()));
    m.keyboard.Collect(m.Now());
  }
  m.keyboard.Clear();
  m.inputIdleSince = -1;
  m.console.pendingScan = -1;
  m.interruptsEnabled = true;
  pc::crt::Reset();
}

// A cleared text screen and the ANSI interpreter as a run starts it.
inline void ResetTextScreen() {
  namespace ansi = qb::AnsiScreen;
  pc::bios::SetVideoMode(3);
  ansi::Reset();
  ansi::Initialise();
  ansi::MoveCursor(1, 1);
}

// Runs program code the way the host runner does: ending the program and
// running out of keys are ways out, not failures.
template <class F>
void RunProgram(F&& f) {
  try {
    f();
  } catch (const pc::ProgramExit&) {
  } catch (const pc::InputExhausted&) {
  }
}

// Every block the input's run took from the DOS heap is back.
class HeapCheck {
 public:
  HeapCheck() : used_(Machine().dos.heapUsed) {}
  ~HeapCheck() { Check(Machine().dos.heapUsed == used_, "the DOS heap is as it was before the input"); }
  HeapCheck(const HeapCheck&) = delete;
  HeapCheck& operator=(const HeapCheck&) = delete;

 private:
  size_t used_;
};

// The PC as if booted with only `bytes` of the DOS heap left free (0: as
// booted), so allocations fail where the input says.
class HeapLimit {
 public:
  explicit HeapLimit(size_t bytes) : capacity_(Machine().dos.heapCapacity) {
    pc::DosState& d = Machine().dos;
    if (bytes != 0) d.heapCapacity = std::min(capacity_, d.heapUsed + bytes);
  }
  ~HeapLimit() { Machine().dos.heapCapacity = capacity_; }
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;

 private:
  size_t capacity_;
};

// Takes the input apart: a few leading bytes choose how it is run, the rest
// is the file.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Le32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
    return v;
  }
  std::string_view Take(size_t n) {
    n = std::min(n, size_ - pos_);
    std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view Rest() { return Take(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qbfuzz
