// The benchmarks' real inputs: files unpacked at build time from the Debian
// packages that ship them (bench/real/unpack.sh), in a folder of each kind
// ("ansi", "gif"), with sources.txt naming each one's package and path.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qbbench {

inline std::string RealInputDirectory() {
  if (const char* dir = std::getenv("QB_BENCH_REAL"); dir && *dir) return dir;
#ifdef QB_BENCH_REAL_DIR
  return QB_BENCH_REAL_DIR;
#else
  return "real";
#endif
}

struct RealInput {
  std::string name;    // the file's name in its folder
  std::string source;  // package, version and path it came from
  std::string bytes;
};

// Every file of one kind, by name; empty when none were unpacked.
inline std::vector<RealInput> RealInputs(const std::string& kind) {
  namespace fs = std::filesystem;
  std::vector<RealInput> found;
  const fs::path dir = fs::path(RealInputDirectory()) / kind;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    found.push_back({e.path().filename().string(), "",
                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  std::sort(found.begin(), found.end(), [](const RealInput& a, const RealInput& b) { return a.name < b.name; });
  std::ifstream list(fs::path(RealInputDirectory()) / "sources.txt");
  for (std::string line; std::getline(list, line);)
    for (RealInput& r : found)
      if (line.rfind(kind + "/" + r.name + "\t", 0) == 0) {
        r.source = line.substr(kind.size() + r.name.size() + 2);
        std::replace(r.source.begin(), r.source.end(), '\t', ' ');
      }
  return found;
}

}  // namespace qbbench
