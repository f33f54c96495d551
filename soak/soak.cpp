// qb_soak: reads the issue over and over as a reader would, in virtual time
// on the headless PC. Each run is one tour from the main menu -- articles
// opened and scrolled, music switched, fonts changed, the quiz, the secret
// section -- and the program is started afresh every few tours. At every
// return to the main menu the DOS heap's free total must be what it was the
// last time the same sound state (module and cue loaded) stood there; the
// process's resident memory is sampled as the runs go on.
//
//   qb_soak [--runs N] [--runs-per-boot K] [--seed S] [--issue DIR]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "issue/settings.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "sound/soundstart.h"
#include "viewer/globals.h"
#include "viewer/quillbyte.h"

namespace fs = std::filesystem;

namespace {

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The issue to read: a copy of the shipped one, so nothing the program
// writes reaches the build's own.
fs::path PrepareIssue(const fs::path& shipped) {
  const fs::path dir = fs::temp_directory_path() / ("qb-soak-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::copy(shipped, dir);
  return dir;
}

bool AtMainMenu() {
  if (host::TextRow(14).find("QuillByte Information") == std::string::npos) return false;
  if (host::TextRow(21).find("Change Your  Preferences") == std::string::npos) return false;
  for (int row = 14; row <= 21; ++row)
    if (host::TextAttribute(43, row) == 0x70) return true;
  return false;
}

// The reader: looks at the screen whenever the program wants a key and
// nothing is left to type, and types the next part of a tour.
class Reader {
 public:
  explicit Reader(uint32_t seed) : rng_(seed) {}

  int runsDone = 0;
  int runsThisBoot = 0;
  int runsPerBoot = 50;
  int runsWanted = 10000;
  long menuReturns = 0, heapMismatches = 0, strayScreens = 0;
  std::map<std::string, size_t> heapByState;
  std::vector<long> rss;

  void NewBoot() {
    phase_ = Phase::Starting;
    tour_.clear();
    runsThisBoot = 0;
  }

  void OnInput() {
    if (phase_ == Phase::Leaving) return;
    if (!AtMainMenu()) {
      // Start-up waits on the title picture, then the foreword may show;
      // on a tour the screen before the main menu may still be going.
      if (phase_ == Phase::Starting) Type(pc::PC().vga.mode != pc::VideoMode::Text80x25 ? "Enter" : "Esc");
      else ++strayScreens;
      return;
    }
    if (phase_ == Phase::Touring && tour_.empty()) {
      ++runsDone;
      ++runsThisBoot;
      if (runsDone == 1 || runsDone % 100 == 0 || runsDone == runsWanted) rss.push_back(ResidentKb());
    }
    phase_ = Phase::Touring;
    CheckHeap();
    if (tour_.empty()) {
      if (runsDone >= runsWanted || runsThisBoot >= runsPerBoot) {
        phase_ = Phase::Leaving;
        Type("Esc");
        return;
      }
      PlanTour();
    }
    Type(tour_.front());
    tour_.erase(tour_.begin());
  }

 private:
  void CheckHeap() {
    ++menuReturns;
    const std::string state = qb::moduleFileName + (qb::currentModule ? "+" : "-") + " " + qb::sampleFileName +
                              (qb::currentSample ? "+" : "-");
    const size_t avail = pc::dos::MemAvail();
    auto [it, fresh] = heapByState.emplace(state, avail);
    if (!fresh && it->second != avail) {
      if (heapMismatches++ < 5)
        std::fprintf(stderr, "run %d: heap free %zu at the main menu, %zu before (%s)\n", runsDone, avail, it->second,
                     state.c_str());
      it->second = avail;
    }
  }

  int Gap() const { return qb::fadingOn == 1 ? 1600 : 700; }
  std::string Wait(int ms) const { return " wait:" + std::to_string(ms); }
  std::string Item(int n) const {
    std::string keys = "Home";
    for (int i = 1; i < n; ++i) keys += " Down";
    return keys + " Enter" + Wait(Gap());
  }
  int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }

  std::string Scroll() {
    static const char* const kMoves[] = {"Down", "PgDn", "PgDn", "End", "Up", "PgUp", "Home", "Space"};
    std::string keys;
    for (int i = Pick(1, 4); i > 0; --i) keys += std::string(" ") + kMoves[Pick(0, 7)] + Wait(Pick(100, 600));
    return keys + " Esc" + Wait(Gap());
  }

  // One tour: one to three things a reader does, each back at the main menu.
  void PlanTour() {
    struct Screen {
      int item, count;
    };
    static const Screen kArticleScreens[] = {{1, 4}, {2, 6}, {3, 7}, {4, 8}};
    const std::string esc = "Esc" + Wait(Gap());
    for (int n = Pick(1, 3); n > 0; --n) {
      std::string keys;
      switch (Pick(0, 7)) {
        case 0:
        case 1: {  // an article
          const Screen& s = kArticleScreens[Pick(0, 3)];
          keys = Item(s.item) + " " + Item(Pick(1, s.count)) + Scroll() + " " + esc;
          break;
        }
        case 2:  // the library's second page
          keys = Item(3) + " " + Item(8) + " " + Item(Pick(1, 3)) + Scroll() + " " + esc + " " + esc;
          break;
        case 3:  // music, silence or volume
          keys = Item(8) + " " + Item(1) + " " + Item(Pick(1, 8)) + " " + esc + " " + esc;
          break;
        case 4:  // a font, or fading
          keys = Item(8) + " " + (Pick(0, 3) ? Item(2) + " " + Item(Pick(1, 7)) + " " + esc : Item(3)) + " " + esc;
          break;
        case 5: {  // the quiz, right or wrong, or the competition's articles
          if (Pick(0, 2)) {
            keys = Item(6) + " " + Item(Pick(2, 3)) + Scroll() + " " + esc;
            break;
          }
          const bool right = Pick(0, 1);
          keys = Item(6) + " " + Item(1);
          for (const auto& q : qb::issue::kQuiz)
            keys += std::string(" Esc '") + (right ? q.answer : "dunno") + "' Enter";
          keys += Wait(Gap()) + " Enter" + Wait(Gap()) + " " + esc;
          break;
        }
        default: {  // the secret section, or a wrong code
          const bool right = Pick(0, 3);
          keys = Item(7) + " Esc '" + (right ? qb::issue::kAccessCodeLower : "letmein") + "' Enter" + Wait(Gap());
          if (right) {
            if (Pick(0, 1)) keys += " " + Item(Pick(1, 2)) + Scroll();
            keys += " " + esc + " Enter" + Wait(2500 + Gap());  // the picture, then the wipe
          }
          break;
        }
      }
      tour_.push_back(keys);
    }
  }

  void Type(const std::string& keys) {
    std::vector<std::pair<pc::Nanos, pc::KeyCode>> script;
    std::string error;
    if (!pc::keys::ParseScript(keys, script, &error)) {
      std::fprintf(stderr, "bad keys \"%s\": %s\n", keys.c_str(), error.c_str());
      std::exit(2);
    }
    pc::PC().keyboard.ScriptKeys(script, pc::PC().Now());
  }

  enum class Phase { Starting, Touring, Leaving };
  std::mt19937 rng_;
  std::vector<std::string> tour_;
  Phase phase_ = Phase::Starting;
};

}  // namespace

int Usage() {
  std::fprintf(stderr, "usage: qb_soak [--runs N] [--runs-per-boot K] [--seed S] [--issue DIR]\n");
  return 2;
}

int main(int argc, char** argv) {
  int runs = 10000, perBoot = 50;
  uint32_t seed = 4;
  fs::path shipped = QB_ISSUE_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs-per-boot")) perBoot = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = uint32_t(std::atol(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--issue")) shipped = argv[i + 1];
    else return Usage();
  }
  if (argc % 2 == 0 || runs < 1 || perBoot < 1) return Usage();
  if (!fs::exists(shipped / "qb-04.004")) {
    std::fprintf(stderr, "no issue at %s: build it first\n", shipped.c_str());
    return 2;
  }

  const fs::path dir = PrepareIssue(shipped);
  pc::dos::SetIssueDirectory(dir);
  Reader reader(seed);
  reader.runsWanted = runs;
  reader.runsPerBoot = perBoot;
  int boots = 0, badEnds = 0;
  double virtualSeconds = 0;
  const auto start = std::chrono::steady_clock::now();
  while (reader.runsDone < runs) {
    // A new machine each time; the viewer starts from a fresh process's state.
    pc::MachineConfig config;
    config.inputGiveUpAfter = 30 * pc::kSecond;
    pc::Machine& m = pc::Boot(config);
    m.inputTap = [&reader] { reader.OnInput(); };
    reader.NewBoot();
    ++boots;
    char name[] = "quillbyte";
    char* args[] = {name, nullptr};
    int code = -1;
    try {
      qb::QuillbyteMain(1, args);
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    } catch (const pc::InputExhausted&) {
      code = -1;
    }
    virtualSeconds += double(pc::PC().Now()) / double(pc::kSecond);
    if (code != 0) {
      if (badEnds++ < 5)
        std::fprintf(stderr, "boot %d ended with %d at run %d; the screen's top row: %s\n", boots, code,
                     reader.runsDone, host::TextRow(1).c_str());
      if (badEnds > 20) break;
    }
  }
  pc::PowerOff();
  pc::dos::SetIssueDirectory(".");
  fs::remove_all(dir);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long maxRss = 0;
  for (long kb : reader.rss) maxRss = std::max(maxRss, kb);
  std::printf("runs %d in %d boots, %.1f s (%.2f ms a run), %.0f s of virtual time\n", reader.runsDone, boots,
              seconds, 1000.0 * seconds / std::max(1, reader.runsDone), virtualSeconds);
  std::printf("main-menu returns %ld; heap free checked in %zu sound states, %ld mismatches\n", reader.menuReturns,
              reader.heapByState.size(), reader.heapMismatches);
  for (const auto& [state, avail] : reader.heapByState) std::printf("  %-32s %zu bytes free\n", state.c_str(), avail);
  std::printf("VmRSS first %ld kB, last %ld kB, max %ld kB (%zu samples); every 1000 runs:",
              reader.rss.empty() ? 0 : reader.rss.front(), reader.rss.empty() ? 0 : reader.rss.back(), maxRss,
              reader.rss.size());
  for (size_t i = 10; i < reader.rss.size(); i += 10) std::printf(" %ld", reader.rss[i]);
  std::printf("\n");
  std::printf("bad ends %d, key waits away from the main menu after a tour's last key %ld\n", badEnds,
              reader.strayScreens);
  return (reader.heapMismatches || badEnds) ? 1 : 0;
}
