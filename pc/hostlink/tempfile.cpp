#include "pc/hostlink/tempfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

namespace pc::dos::tempfile {

namespace {

constexpr char kPrefix[] = ".qb~";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr int kLockWaitMs = 3000, kLockPollMs = 5;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// `name` in `dir` is still the file open in `fd`.
bool NamesFile(const issuedir::Directory& dir, const std::string& name, int fd) {
  struct stat named {}, open {};
  return ::fstatat(dir.Fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         SameFile(named, open);
}

}  // namespace

bool IsOurs(const std::string& name) {
  if (name.size() != kPrefixLength + 8 || name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  for (size_t i = kPrefixLength; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

int Create(const issuedir::Directory& dir, std::string& name, mode_t mode) {
  if (!dir.IsOpen()) {
    errno = ENOENT;
    return -1;
  }
  static std::mt19937 names{std::random_device{}() ^ uint32_t(::getpid())};
  for (int tries = 0; tries < 100; ++tries) {
    char candidate[sizeof kPrefix + 8];
    std::snprintf(candidate, sizeof candidate, "%s%08X", kPrefix, unsigned(names()));
    const int fd = ::openat(dir.Fd(), candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Locked before anyone could take it for stale: a start that removed it
    // between its making and this lock has taken the lock first, and the
    // name then no longer names this file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(dir, candidate, fd)) {
      name = candidate;
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

void SyncDirectory(const issuedir::Directory& dir) {
  if (dir.IsOpen()) ::fsync(dir.Fd());  // some file systems refuse; the rename stands
}

bool Commit(const issuedir::Directory& dir, int fd, const std::string& name, const std::string& target) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    const int err = errno;
    ::unlinkat(dir.Fd(), name.c_str(), 0);
    errno = err;
    return false;
  }
  if (::renameat(dir.Fd(), name.c_str(), dir.Fd(), target.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir.Fd(), name.c_str(), 0);
    errno = err;
    return false;
  }
  SyncDirectory(dir);
  return true;
}

void RemoveStale(const std::filesystem::path& path) {
  const issuedir::Directory dir(path);
  if (!dir.IsOpen()) return;
  std::vector<std::string> ours;
  if (const int listing = ::dup(dir.Fd()); listing >= 0) {
    DIR* d = ::fdopendir(listing);
    if (!d) {
      ::close(listing);
      return;
    }
    while (const dirent* e = ::readdir(d))
      if (IsOurs(e->d_name)) ours.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const std::string& name : ours) {
    const int fd = ::openat(dir.Fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file of ours that nobody holds, and still under that name.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        NamesFile(dir, name, fd))
      ::unlinkat(dir.Fd(), name.c_str(), 0);
    ::close(fd);
  }
}

bool LockForUpdate(int fd) {
  for (int waited = 0;; waited += kLockPollMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;  // no locks here: nothing to wait for
    if (waited >= kLockWaitMs) return false;
    const timespec pause{0, kLockPollMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace pc::dos::tempfile
