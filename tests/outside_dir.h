// A directory beside a test's issue directory, for links to lead out to: a
// file and a directory in it. State() gives its whole content, so a test can
// show that nothing there changed.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class OutsideDir {
 public:
  explicit OutsideDir(const std::filesystem::path& issueDir) : path(issueDir.string() + "-outside") {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "dir");
    std::ofstream(path / "file.txt", std::ios::binary) << "OUTSIDE";
  }
  ~OutsideDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  OutsideDir(const OutsideDir&) = delete;
  OutsideDir& operator=(const OutsideDir&) = delete;

  // Every entry, and every file's bytes.
  std::string State() const {
    std::string state;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
      state += e.path().string() + "\n";
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        state += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
      }
    }
    return state;
  }

  const std::filesystem::path path;
};
