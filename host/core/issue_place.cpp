#include "host/core/issue_place.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "pc/services/dosfile.h"
#include "pc/hostlink/tempfile.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr char kOption[] = "--issue";
constexpr char kIssueFile[] = "qb-04.004";  // the article file: only an issue holds it
constexpr char kStateSubdir[] = "quillbyte/issue4";

// The issue's article file in `dir`, matched as DOS matches names: regular
// files only, without regard to case, never through a link that leads out.
// False when there is none; `readOnly` tells whether DOS sees it read-only.
bool IssueFile(const fs::path& dir, bool& readOnly) {
  const fs::path savedIssue = pc::dos::IssueDirectory(), savedCopy = pc::dos::UserCopyDirectory();
  const bool savedDiscarded = pc::dos::WritesDiscarded();
  pc::dos::SetIssueDirectory(dir);
  pc::dos::SetUserCopyDirectory({});
  pc::dos::SetWritesDiscarded(false);
  uint8_t attributes = 0;
  const bool found = pc::dos::GetAttributes(kIssueFile, attributes) == pc::dos::kOk &&
                     (attributes & pc::dos::kDirectoryAttr) == 0;
  readOnly = (attributes & pc::dos::kReadOnlyAttr) != 0;
  pc::dos::SetIssueDirectory(savedIssue);
  pc::dos::SetUserCopyDirectory(savedCopy);
  pc::dos::SetWritesDiscarded(savedDiscarded);
  return found;
}

bool HoldsIssue(const fs::path& dir) {
  bool readOnly = false;
  return IssueFile(dir, readOnly);
}

bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// This user may make files in it, and it is not write-protected: the
// owner's write bit, and a file system mounted for writing, which hold for
// root too. False with `why` set otherwise.
bool Writable(const fs::path& dir, std::string& why) {
  struct stat st {};
  struct statvfs fs {};
  if (::stat(dir.c_str(), &st) != 0 || ::access(dir.c_str(), W_OK) != 0) {
    why = dir.string() + ": " + std::strerror(errno);
    return false;
  }
  if ((st.st_mode & S_IWUSR) == 0) {
    why = dir.string() + ": " + std::strerror(EACCES);
    return false;
  }
  if (::statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    why = dir.string() + ": " + std::strerror(EROFS);
    return false;
  }
  return true;
}

// The programs may change the issue's own files: its directory is writable
// and its files are not read-only (a copy from read-only media keeps their
// read-only bits).
bool IssueWritable(const fs::path& dir) {
  std::string why;
  bool readOnly = false;
  return Writable(dir, why) && !(IssueFile(dir, readOnly) && readOnly);
}

// mkdir -p with 0700 for what it makes, as the XDG directories want.
bool MakePrivateDirectories(const fs::path& dir, std::string& error) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    // What is there already is used as it is (some systems answer for "/"
    // with EINVAL rather than EEXIST).
    struct stat there {};
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int err = errno;  // the reason, before the calls that follow change errno
    if (err != EEXIST && !(::stat(partial.c_str(), &there) == 0 && S_ISDIR(there.st_mode))) {
      error = partial.string() + ": " + std::strerror(err);
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir.string() + ": not a directory";
    return false;
  }
  return true;
}

fs::path ExecutableDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = '\0';
  return fs::path(buffer).parent_path();
}

std::string Home() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

bool TakeIssueOption(int& argc, char** argv, std::optional<fs::path>& asked, std::string& error) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, kOption) == 0) {
      if (i + 1 >= argc || !*argv[i + 1]) {
        error = std::string(kOption) + " needs a directory";
        return false;
      }
      asked = argv[++i];
    } else if (std::strncmp(arg, kOption, sizeof kOption - 1) == 0 && arg[sizeof kOption - 1] == '=') {
      if (!arg[sizeof kOption]) {
        error = std::string(kOption) + " needs a directory";
        return false;
      }
      asked = arg + sizeof kOption;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

bool ChooseIssuePlace(const IssueSearch& search, IssuePlace& place, std::string& error) {
  place = {};
  bool installed = false;
  if (search.asked) {
    std::error_code ec;
    if (!fs::is_directory(*search.asked, ec)) {
      error = "no issue directory " + search.asked->string();
      return false;
    }
    place.issue = fs::absolute(*search.asked, ec);
  } else if (HoldsIssue(search.currentDirectory)) {
    place.issue = search.currentDirectory;
  } else {
    place.issue = search.currentDirectory;  // none anywhere: the programs say what is missing
    for (const fs::path& candidate : search.installed) {
      if (HoldsIssue(candidate)) {
        place.issue = candidate;
        break;
      }
    }
  }
  for (const fs::path& candidate : search.installed) installed = installed || SameDirectory(place.issue, candidate);
  place.readOnly = installed || !IssueWritable(place.issue);
  if (place.readOnly) {
    const fs::path state = !search.xdgStateHome.empty() && fs::path(search.xdgStateHome).is_absolute()
                               ? fs::path(search.xdgStateHome)
                           : !search.home.empty() ? fs::path(search.home) / ".local/state"
                                                  : fs::path();
    if (!state.empty()) place.userCopy = state / kStateSubdir;
  }
  return true;
}

int PlaceIssue(const char* program, int& argc, char** argv) {
  IssueSearch search;
  std::string error;
  if (!TakeIssueOption(argc, argv, search.asked, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  std::error_code ec;
  search.currentDirectory = fs::current_path(ec);
  if (ec) search.currentDirectory = ".";
  // Beside the program first, so an install anywhere finds its own issue.
  if (const fs::path bin = ExecutableDirectory(); !bin.empty())
    search.installed.push_back(bin.parent_path() / "share/quillbyte/issue4");
#ifdef QB_INSTALLED_ISSUE_DIR
  search.installed.emplace_back(QB_INSTALLED_ISSUE_DIR);
#endif
  if (const char* xdg = std::getenv("XDG_STATE_HOME")) search.xdgStateHome = xdg;
  search.home = Home();

  IssuePlace place;
  if (!ChooseIssuePlace(search, place, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 2;
  }
  pc::dos::SetIssueDirectory(place.issue);
  pc::dos::SetUserCopyDirectory({});
  pc::dos::SetWritesDiscarded(false);
  if (place.readOnly) {
    if (place.userCopy.empty()) error = "no home directory";
    if (!place.userCopy.empty() && MakePrivateDirectories(place.userCopy, error) &&
        Writable(place.userCopy, error)) {
      pc::dos::SetUserCopyDirectory(place.userCopy);
      pc::dos::tempfile::RemoveStale(place.userCopy);
    } else {
      // The issue is still never written: the programs run on, and what
      // they change lasts the run.
      pc::dos::SetWritesDiscarded(true);
      std::fprintf(stderr, "%s: cannot keep your own copy of the issue's files (%s): nothing you change is saved\n",
                   program, error.c_str());
    }
  } else {
    pc::dos::tempfile::RemoveStale(place.issue);
  }
  return 0;
}

}  // namespace host
