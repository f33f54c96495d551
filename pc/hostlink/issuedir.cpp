#include "pc/hostlink/issuedir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pc::dos::issuedir {

namespace {

// Links followed from one name; a longer chain counts as leading out.
constexpr int kMaxLinks = 8;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// A link target that names an entry of the directory itself.
bool NamesAnEntry(const std::string& target) {
  return !target.empty() && target != "." && target != ".." && target.find('/') == std::string::npos;
}

Kind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  return Kind::Other;
}

// O_NOFOLLOW: a link swapped in after Inspect is not followed; O_NONBLOCK: a
// FIFO swapped in does not block the open; O_NOCTTY: nor does a terminal
// become ours.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// The open file is the regular file Inspect saw; otherwise it is closed.
// `blocking`: O_NONBLOCK is cleared, for a file to be written. A regular
// file reads the same either way, so one only read keeps it and spares the
// call.
int Checked(int fd, const struct stat* seen, bool blocking) {
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  // Opened without O_APPEND and the other flags F_SETFL changes: setting
  // none clears O_NONBLOCK alone, with no F_GETFL first.
  if (blocking) ::fcntl(fd, F_SETFL, 0);
  return fd;
}

}  // namespace

Directory::Directory(const std::filesystem::path& path)
    : path_(path), fd_(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

bool Directory::Writable() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

bool Directory::Removed() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

bool Directory::Match(const std::string& name, std::string& entry, struct stat* seen) const {
  struct stat st {};
  if (seen) seen->st_mode = 0;
  if (fd_ < 0) return false;
  // An entry of exactly this name is the match the listing would give; it
  // is looked up first, so a program's own spelling costs no listing.
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    entry = name;
    if (seen) *seen = st;
    return true;
  }
  const int listing = ::dup(fd_);
  if (listing < 0) return false;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return false;
  }
  ::rewinddir(d);
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string candidate = e->d_name;
    if (!SameName(candidate, name)) continue;
    if (candidate == name) {
      entry = candidate;
      found = true;
      break;
    }
    if (!found || candidate < entry) entry = candidate;
    found = true;
  }
  ::closedir(d);
  return found;
}

Entry Inspect(const Directory& dir, const std::string& name, const struct stat* seen) {
  Entry e;
  e.target = name;
  for (int links = 0;; ++links) {
    if (links == 0 && seen && seen->st_mode != 0) {
      e.st = *seen;
    } else if (::fstatat(dir.Fd(), e.target.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
      e.kind = errno == ENOENT ? Kind::Absent : Kind::LeadsOut;
      return e;
    }
    if (!S_ISLNK(e.st.st_mode)) {
      e.kind = KindOf(e.st);
      return e;
    }
    char buffer[256];
    const ssize_t n = ::readlinkat(dir.Fd(), e.target.c_str(), buffer, sizeof buffer);
    if (links == kMaxLinks || n <= 0 || size_t(n) >= sizeof buffer) break;
    const std::string next(buffer, size_t(n));
    if (!NamesAnEntry(next)) break;
    e.target = next;
  }
  e.kind = Kind::LeadsOut;
  return e;
}

int OpenFile(const Directory& dir, const Entry& entry, bool write, bool truncate) {
  if (entry.kind != Kind::File) {
    errno = ENOENT;
    return -1;
  }
  const int flags = kOpenFlags | (write ? O_RDWR : O_RDONLY) | (truncate ? O_TRUNC : 0);
  // An existing file is read (and locked) through this descriptor; its
  // changes go to a new file, unless it is cut to be written over.
  return Checked(::openat(dir.Fd(), entry.target.c_str(), flags), &entry.st, truncate);
}

int CreateFile(const Directory& dir, const Entry& entry) {
  if (entry.kind != Kind::Absent) {
    errno = EEXIST;
    return -1;
  }
  return Checked(::openat(dir.Fd(), entry.target.c_str(), kOpenFlags | O_RDWR | O_CREAT | O_EXCL, 0666), nullptr, true);
}

}  // namespace pc::dos::issuedir
