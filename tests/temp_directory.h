// Directories of a test's own under the temporary directory, made when the
// fixture is made and removed with all they hold when it goes, so no test
// sees another's files and none is left behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "pc/services/dosfile.h"

class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path_ = pattern;
  }
  ~TempDirectory() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have write-protected what it made; take it back to remove it.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

// A temporary directory that is the DOS layer's issue directory while it
// lives; afterwards the DOS layer reads the current directory again.
class TempIssueDirectory : public TempDirectory {
 public:
  explicit TempIssueDirectory(const std::string& prefix) : TempDirectory(prefix) {
    pc::dos::SetIssueDirectory(path());
  }
  ~TempIssueDirectory() { pc::dos::SetIssueDirectory("."); }
};
