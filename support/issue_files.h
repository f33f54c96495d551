// The built issue's data files, for benchmarks over what the issue ships.
// The build tells where it put them; QB_BENCH_ISSUE names another folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace qbbench {

inline std::string IssueDirectory() {
  if (const char* dir = std::getenv("QB_BENCH_ISSUE"); dir && *dir) return dir;
#ifdef QB_BENCH_ISSUE_DIR
  return QB_BENCH_ISSUE_DIR;
#else
  return ".";
#endif
}

// The file's bytes from `offset` on; empty when it cannot be read.
inline std::string IssueFile(const std::string& name, size_t offset = 0) {
  std::ifstream in(IssueDirectory() + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return offset < bytes.size() ? bytes.substr(offset) : std::string();
}

}  // namespace qbbench
