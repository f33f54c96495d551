#include "pc/services/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "pc/services/crt.h"
#include "pc/hostlink/issuedir.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"
#include "pc/hostlink/tempfile.h"

namespace pc::dos {

namespace {

std::filesystem::path& IssueDir() {
  static std::filesystem::path dir = ".";
  return dir;
}

std::filesystem::path& UserCopyDir() {
  static std::filesystem::path dir;
  return dir;
}

bool& Discarded() {
  static bool discarded = false;
  return discarded;
}

bool Layered() { return !UserCopyDir().empty() || Discarded(); }

// The directories DOS calls work in, each held open from its first use (the
// issue directory and the user's copy from when they are named) for every
// call after, rather than opened by its path at each. One removed meanwhile
// is opened again by its path, which may name a new one now; one that could
// not be opened is looked for again at the next call.
// A call keeps the one it was given while it runs.
using HeldDirectory = std::shared_ptr<const issuedir::Directory>;

std::vector<HeldDirectory>& HeldDirectories() {
  static std::vector<HeldDirectory> held;
  return held;
}

// `checked`: false for a call that looks at Removed itself, when it fails.
HeldDirectory Held(const std::filesystem::path& path, bool checked = true) {
  auto& held = HeldDirectories();
  for (HeldDirectory& dir : held) {
    if (dir->Path().native() != path.native()) continue;
    if (!dir->IsOpen() || (checked && dir->Removed())) dir = std::make_shared<const issuedir::Directory>(path);
    return dir;
  }
  held.push_back(std::make_shared<const issuedir::Directory>(path));
  return held.back();
}

// Those no longer named are let go; the ones named are opened now.
void HoldNamedDirectories() {
  auto& held = HeldDirectories();
  held.erase(std::remove_if(held.begin(), held.end(),
                            [](const HeldDirectory& dir) {
                              return dir->Path().native() != IssueDir().native() &&
                                     dir->Path().native() != UserCopyDir().native();
                            }),
             held.end());
  Held(IssueDir());
  if (!UserCopyDir().empty()) Held(UserCopyDir());
}

// Where new entries, renames and deletions happen.
const std::filesystem::path& WriteDir() { return Layered() ? UserCopyDir() : IssueDir(); }

// File calls are where the PC catches up with time. Tools that use the file
// layer without a running PC skip that.
void CatchUp() {
  if (Booted()) SafePoint();
}

// Characters DOS does not take in a name; '/', '\\' and ':' are among them,
// so a valid name can never reach outside the issue directory.
bool BadNameChar(unsigned char c) {
  return c < 32 || c == 127 || std::strchr(" \"*+,/:;<=>?[\\]|", c) != nullptr;
}

// The 8.3 form of a name (base cut to 8, extension to 3), or false for a name
// DOS would not take.
bool ToShortName(const std::string& name, std::string& shortName) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (BadNameChar(static_cast<unsigned char>(c))) return false;
  const size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  shortName = ext.empty() ? base : base + "." + ext;
  return true;
}

int ErrnoToDos(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    default:
      return fallback;
  }
}

// DOS's read-only attribute: the owner's write permission bit. Checked from
// the mode, not access(), so it holds for root as well.
bool ReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The entry a DOS name stands for: the existing one matching it without
// regard to case (kOk), or the short name as given, to create
// (kFileNotFound); kPathNotFound for a name DOS would not take.
// The temporary files this program made (File::CreateTemporary): the DOS
// name it was given, and the host name of ours the file has until it is
// renamed or deleted; `hold` keeps it locked until then.
struct Temporary {
  std::filesystem::path dir;
  std::string dosName, hostName;
  int hold = -1;
};

std::vector<Temporary>& Temporaries() {
  static std::vector<Temporary> made;
  return made;
}

const Temporary* FindTemporary(const issuedir::Directory& dir, const std::string& shortName) {
  for (const Temporary& t : Temporaries()) {
    std::string a = t.dosName, b = shortName;
    for (std::string* s : {&a, &b})
      for (char& c : *s) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (a == b && t.dir == dir.Path()) return &t;
  }
  return nullptr;
}

// The temporary file behind `hostName` was renamed or deleted.
void ForgetTemporary(const issuedir::Directory& dir, const std::string& hostName) {
  auto& made = Temporaries();
  for (auto it = made.begin(); it != made.end(); ++it) {
    if (it->dir != dir.Path() || it->hostName != hostName) continue;
    ::close(it->hold);
    made.erase(it);
    return;
  }
}

// `seen` as Match gives it.
int ResolveEntry(const issuedir::Directory& dir, const std::string& dosName, std::string& entry,
                 struct stat* seen = nullptr) {
  if (seen) seen->st_mode = 0;
  std::string shortName;
  if (!ToShortName(dosName, shortName)) return kPathNotFound;
  if (const Temporary* t = FindTemporary(dir, shortName)) {
    entry = t->hostName;
    return kOk;
  }
  entry = shortName;
  return dir.Match(shortName, entry, seen) ? kOk : kFileNotFound;
}

// Files this program holds the update lock of, by device and inode, and how
// many of its open files hold it: a second open of one here does not wait
// for the first.
std::map<std::pair<dev_t, ino_t>, int>& HeldLocks() {
  static std::map<std::pair<dev_t, ino_t>, int> held;
  return held;
}

// A file that lives for this run alone, in memory where the system gives
// such files.
int MemoryFile() {
#if defined(__linux__)
  if (const int fd = ::memfd_create("qb-unsaved", MFD_CLOEXEC); fd >= 0) return fd;
#endif
  std::FILE* t = std::tmpfile();
  if (!t) return -1;
  const int fd = ::dup(::fileno(t));
  std::fclose(t);
  return fd;
}

// Copies all of `from` (read from its start, its own position untouched)
// into `to`.
int CopyAll(int from, int to) {
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrnoToDos(errno, kReadPastEnd);
    if (got == 0) return kOk;
    at += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return kWriteFailed;
      done += put;
    }
  }
}

// Opens the existing file `name` of one directory into `fd`.
int OpenEntry(const issuedir::Directory& dir, const std::string& name, Access access, int& fd) {
  // An entry that changed between its inspection and its opening (another
  // run's change taking its place) is looked at again, a few times.
  for (int tries = 1;; ++tries) {
    fd = -1;
    std::string entryName;
    struct stat seen {};
    const int resolved = ResolveEntry(dir, name, entryName, &seen);
    if (resolved == kPathNotFound) return resolved;
    if (!dir.IsOpen()) return kFileNotFound;
    const issuedir::Entry entry = issuedir::Inspect(dir, entryName, &seen);
    // Only a regular file inside the directory is a DOS file.
    if (entry.kind != issuedir::Kind::File) return kFileNotFound;
    if (access == Access::ReadWrite && ReadOnlyMode(entry.st)) return kAccessDenied;
    fd = issuedir::OpenFile(dir, entry, access == Access::ReadWrite, false);
    if (fd >= 0) return kOk;
    const int err = errno;
    // Changed since it was inspected: gone, or a link or another entry there now.
    if (err != ENOENT && err != EEXIST && err != ELOOP) return ErrnoToDos(err, kAccessDenied);
    if (tries == 8) return kFileNotFound;
  }
}

// With a user's copy: a file of the copy is used when there is one; else the
// issue's own is opened for reading (`copyOnWrite` set when it was asked for
// writing: the first write makes the user's copy). The issue's files are
// never changed.
int OpenLayered(const std::string& name, Access access, int& fd, bool& copyOnWrite) {
  const HeldDirectory heldCopy = Held(UserCopyDir());
  const issuedir::Directory& copy = *heldCopy;
  std::string entryName;
  if (ResolveEntry(copy, name, entryName) == kPathNotFound) return kPathNotFound;
  const bool inCopy = copy.IsOpen() && issuedir::Inspect(copy, entryName).kind != issuedir::Kind::Absent;
  if (inCopy) return OpenEntry(copy, name, access, fd);
  const int opened = OpenEntry(*Held(IssueDir()), name, Access::Read, fd);
  copyOnWrite = opened == kOk && access == Access::ReadWrite;
  return opened;
}

// Opens the existing host file behind a DOS name. `copyOnWrite` (when
// given) is set for a file of the issue opened read-only in place of the
// user's copy that its first write is to make.
int OpenHostFd(const std::string& name, Access access, int& fd, bool* copyOnWrite = nullptr) {
  fd = -1;
  bool pending = false;
  int opened = kFileNotFound;
  if (Layered()) {
    opened = OpenLayered(name, access, fd, pending);
  } else {
    // A directory removed meanwhile has no files: only then is it looked
    // for again (the most frequent call spares the check).
    const HeldDirectory dir = Held(IssueDir(), false);
    opened = OpenEntry(*dir, name, access, fd);
    if (opened == kFileNotFound && dir->Removed()) opened = OpenEntry(*Held(IssueDir()), name, access, fd);
  }
  if (opened == kOk && copyOnWrite) *copyOnWrite = pending;
  return opened;
}

// Before a stream's first read: stdio would look the file up to size a
// buffer of its own (the usual 4 KiB). `kept` holds it, for the next file too.
void GiveStreamBuffer(std::FILE* fp, std::unique_ptr<char[]>& kept) {
  constexpr size_t kStreamBufferBytes = 4096;
  if (!kept) kept.reset(new char[kStreamBufferBytes]);
  std::setvbuf(fp, kept.get(), _IOFBF, kStreamBufferBytes);
}

int OpenHost(const std::string& name, Access access, std::FILE*& fp, bool* copyOnWrite = nullptr) {
  fp = nullptr;
  int fd = -1;
  bool pending = false;
  const int opened = OpenHostFd(name, access, fd, &pending);
  if (opened != kOk) return opened;
  if (copyOnWrite) *copyOnWrite = pending;
  fp = ::fdopen(fd, access == Access::ReadWrite && !pending ? "r+b" : "rb");
  if (!fp) {
    const int err = errno;
    ::close(fd);
    return ErrnoToDos(err, kTooManyOpenFiles);
  }
  return kOk;
}

}  // namespace

const char* IoErrorText(int code) {
  switch (code) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kInvalidHandle:
      return "invalid handle";
    case kReadPastEnd:
      return "disk read error";
    case kWriteFailed:
      return "disk write error";
    case kFileNotOpen:
      return "file not open";
    default:
      return "unknown error";
  }
}

void SetIssueDirectory(const std::filesystem::path& dir) {
  IssueDir() = dir.empty() ? "." : dir;
  HoldNamedDirectories();
}

const std::filesystem::path& IssueDirectory() { return IssueDir(); }

void SetUserCopyDirectory(const std::filesystem::path& dir) {
  UserCopyDir() = dir;
  HoldNamedDirectories();
}

const std::filesystem::path& UserCopyDirectory() { return UserCopyDir(); }

void SetWritesDiscarded(bool discarded) { Discarded() = discarded; }

bool WritesDiscarded() { return Discarded(); }

int ResolveName(const std::string& dosName, std::filesystem::path& hostPath) {
  if (Layered()) {
    const HeldDirectory heldCopy = Held(UserCopyDir());
    const issuedir::Directory& copy = *heldCopy;
    std::string entry;
    const int resolved = ResolveEntry(copy, dosName, entry);
    if (resolved == kOk) {
      hostPath = UserCopyDir() / entry;
      return kOk;
    }
  }
  const HeldDirectory heldDir = Held(IssueDir());
  const issuedir::Directory& dir = *heldDir;
  std::string entry;
  const int resolved = ResolveEntry(dir, dosName, entry);
  if (resolved != kPathNotFound) hostPath = IssueDir() / entry;
  return resolved;
}

int GetAttributes(const std::string& name, uint8_t& attributes) {
  CatchUp();
  attributes = 0;
  // The user's copy, or else the issue's own; a file of the issue can be
  // changed then (in the copy), so it is not read-only.
  bool fromIssue = false;
  issuedir::Entry entry;
  for (const std::filesystem::path* where : {&UserCopyDir(), &IssueDir()}) {
    if (where->empty()) continue;
    const HeldDirectory heldDir = Held(*where);
    const issuedir::Directory& dir = *heldDir;
    std::string entryName;
    const int resolved = ResolveEntry(dir, name, entryName);
    if (resolved == kPathNotFound) return resolved;
    if (resolved != kOk) continue;
    entry = issuedir::Inspect(dir, entryName);
    fromIssue = where == &IssueDir();
    break;
  }
  if (entry.kind == issuedir::Kind::Directory) {
    attributes = kDirectoryAttr;
  } else if (entry.kind == issuedir::Kind::File) {
    attributes = kArchiveAttr;
  } else {
    return kFileNotFound;
  }
  if (ReadOnlyMode(entry.st) && !(fromIssue && Layered())) attributes |= kReadOnlyAttr;
  return kOk;
}

int Rename(const std::string& from, const std::string& to) {
  CatchUp();
  const HeldDirectory heldDir = Held(WriteDir());
  const issuedir::Directory& dir = *heldDir;
  std::string fromName, toName;
  const int source = ResolveEntry(dir, from, fromName);
  if (source != kOk) return source;
  const int target = ResolveEntry(dir, to, toName);
  if (target == kPathNotFound) return target;
  const issuedir::Entry fromEntry = issuedir::Inspect(dir, fromName);
  if (fromEntry.kind != issuedir::Kind::File) {
    return fromEntry.kind == issuedir::Kind::Directory ? kAccessDenied : kFileNotFound;
  }
  const issuedir::Entry toEntry = issuedir::Inspect(dir, toName);
  if (toEntry.kind == issuedir::Kind::File) {
    if (toEntry.target == fromEntry.target) return kOk;
    if (ReadOnlyMode(toEntry.st)) return kAccessDenied;
  } else if (toEntry.kind != issuedir::Kind::Absent) {
    return kAccessDenied;  // no file to replace: a directory, a device, a link leading out
  }
  if (!dir.Writable()) return kAccessDenied;
  if (::renameat(dir.Fd(), fromEntry.target.c_str(), dir.Fd(), toEntry.target.c_str()) != 0)
    return ErrnoToDos(errno, kAccessDenied);
  ForgetTemporary(dir, fromEntry.target);
  tempfile::SyncDirectory(dir);
  return kOk;
}

int Erase(const std::string& name) {
  CatchUp();
  const HeldDirectory heldDir = Held(WriteDir());
  const issuedir::Directory& dir = *heldDir;
  std::string entryName;
  const int resolved = ResolveEntry(dir, name, entryName);
  if (resolved != kOk) return resolved;
  const issuedir::Entry entry = issuedir::Inspect(dir, entryName);
  if (entry.kind == issuedir::Kind::Directory) return kAccessDenied;
  if (entry.kind != issuedir::Kind::File) return kFileNotFound;
  if (ReadOnlyMode(entry.st) || !dir.Writable()) return kAccessDenied;
  if (::unlinkat(dir.Fd(), entry.target.c_str(), 0) != 0) return ErrnoToDos(errno, kAccessDenied);
  ForgetTemporary(dir, entry.target);
  return kOk;
}

// --- File -------------------------------------------------------------------

File::~File() {
  if (fp_) Finish();  // what was written stands, as DOS's writes do
}

void File::TakeUpdateLock() {
  struct stat st {};
  if (::fstat(::fileno(fp_), &st) != 0) return;
  lock_ = ::dup(::fileno(fp_));  // the lock outlives this descriptor when the change moves to a new file
  if (lock_ < 0) return;
  lockDev_ = st.st_dev;
  lockIno_ = st.st_ino;
  int& holders = HeldLocks()[{lockDev_, lockIno_}];
  if (holders++ == 0) tempfile::LockForUpdate(lock_);
}

void File::ReleaseUpdateLock() {
  if (lock_ < 0) return;
  ::close(lock_);
  lock_ = -1;
  auto held = HeldLocks().find({lockDev_, lockIno_});
  if (held != HeldLocks().end() && --held->second <= 0) HeldLocks().erase(held);
}

int File::Finish() {
  bool ok = std::fflush(fp_) == 0;
  if (!changeName_.empty()) {
    const HeldDirectory heldDir = Held(changeDir_);
    const issuedir::Directory& dir = *heldDir;
    if (ok) {
      ok = tempfile::Commit(dir, ::fileno(fp_), changeName_, target_);
    } else {
      ::unlinkat(dir.Fd(), changeName_.c_str(), 0);
    }
    changeName_.clear();
  } else if (written_ && fresh_) {
    ok = (::fsync(::fileno(fp_)) == 0 || errno == EINVAL || errno == EROFS) && ok;  // a temporary file
  }
  ok = std::fclose(fp_) == 0 && ok;
  fp_ = nullptr;
  ReleaseUpdateLock();
  fresh_ = written_ = copyOnWrite_ = unmoved_ = false;
  return ok ? kOk : kWriteFailed;
}

int File::Open(const std::string& name, Access access) {
  CatchUp();
  if (fp_) Finish();
  name_ = name;
  access_ = access;
  copyOnWrite_ = false;
  const int opened = OpenHost(name, access, fp_, &copyOnWrite_);
  if (opened == kOk && access != Access::ReadWrite) GiveStreamBuffer();
  if (opened != kOk || access != Access::ReadWrite) return opened;
  // The update lock is had on the file the name stands for once it is had:
  // a run that held it may have put a new file in its place meanwhile.
  for (int tries = 0; tries < 8; ++tries) {
    TakeUpdateLock();
    std::FILE* now = nullptr;
    bool nowCopyOnWrite = false;
    if (OpenHost(name, access, now, &nowCopyOnWrite) != kOk) break;  // gone meanwhile: the one open is read
    struct stat held {}, named {};
    const bool same = ::fstat(::fileno(fp_), &held) == 0 && ::fstat(::fileno(now), &named) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino && nowCopyOnWrite == copyOnWrite_;
    if (same) {
      std::fclose(now);
      break;
    }
    ReleaseUpdateLock();
    std::fclose(fp_);
    fp_ = now;
    copyOnWrite_ = nowCopyOnWrite;
  }
  GiveStreamBuffer();
  return kOk;
}

void File::GiveStreamBuffer() {
  dos::GiveStreamBuffer(fp_, streamBuffer_);
  unmoved_ = true;
}

// The first write to a file opened to be changed: the change goes into a
// new file with the old one's bytes, beside the file it is to replace (in
// the user's copy for a file of the issue), or into memory when nothing is
// kept; `fp_` moves over to it at the same position.
int File::BeginChange() {
  const int from = ::fileno(fp_);
  struct stat st {};
  if (::fstat(from, &st) != 0) return kInvalidHandle;
  const off_t at = ::ftello(fp_);
  int fd = -1;
  if (copyOnWrite_ && UserCopyDir().empty()) {  // nothing is kept
    fd = MemoryFile();
    if (fd < 0) return ErrnoToDos(errno, kAccessDenied);
  } else {
    const std::filesystem::path& where = copyOnWrite_ ? UserCopyDir() : WriteDir();
    const HeldDirectory heldDir = Held(where);
    const issuedir::Directory& dir = *heldDir;
    std::string entryName;
    // The user's copy takes the issue's own spelling of the name.
    const int resolved = copyOnWrite_ ? ResolveEntry(*Held(IssueDir()), name_, entryName)
                                      : ResolveEntry(dir, name_, entryName);
    if (resolved != kOk || !dir.IsOpen()) return kAccessDenied;
    const issuedir::Entry entry = issuedir::Inspect(dir, entryName);
    if (!copyOnWrite_ && entry.kind != issuedir::Kind::File) return kAccessDenied;  // gone meanwhile
    if (!dir.Writable()) return kAccessDenied;
    fd = tempfile::Create(dir, changeName_, 0666);
    if (fd < 0) return ErrnoToDos(errno, kAccessDenied);
    if (!copyOnWrite_) ::fchmod(fd, st.st_mode & 07777);  // the file's own permissions, not the umask's
    changeDir_ = where;
    target_ = entry.target;
  }
  int result = CopyAll(from, fd);
  std::FILE* moved = result == kOk ? ::fdopen(fd, "r+b") : nullptr;
  if (moved && ::fseeko(moved, at, SEEK_SET) != 0) result = kWriteFailed;
  if (!moved || result != kOk) {
    if (moved) std::fclose(moved);
    else ::close(fd);
    if (!changeName_.empty()) ::unlinkat(Held(changeDir_)->Fd(), changeName_.c_str(), 0);
    changeName_.clear();
    return result != kOk ? result : kTooManyOpenFiles;
  }
  std::fclose(fp_);  // the update lock stays, held by lock_
  fp_ = moved;
  fresh_ = true;
  copyOnWrite_ = false;
  return kOk;
}

int File::Create(const std::string& name) {
  CatchUp();
  if (fp_) Finish();
  name_ = name;
  access_ = Access::ReadWrite;
  copyOnWrite_ = false;
  const HeldDirectory heldDir = Held(WriteDir());
  const issuedir::Directory& dir = *heldDir;
  std::string entryName;
  if (ResolveEntry(dir, name, entryName) == kPathNotFound) return kPathNotFound;
  if (!dir.IsOpen()) return WriteDir().empty() ? kAccessDenied : kPathNotFound;
  const issuedir::Entry entry = issuedir::Inspect(dir, entryName);
  if (entry.kind == issuedir::Kind::File) {
    if (ReadOnlyMode(entry.st)) return kAccessDenied;
  } else if (entry.kind != issuedir::Kind::Absent) {
    return kAccessDenied;  // the name is taken by something that is no file
  }
  if (!dir.Writable()) return kAccessDenied;
  // The new file takes the old one's place (or the name's) when it is closed.
  const int fd = tempfile::Create(dir, changeName_, 0666);
  if (fd < 0) return ErrnoToDos(errno, kAccessDenied);
  if (entry.kind == issuedir::Kind::File) ::fchmod(fd, entry.st.st_mode & 07777);
  fp_ = ::fdopen(fd, "r+b");
  if (!fp_) {
    const int err = errno;
    ::close(fd);
    ::unlinkat(dir.Fd(), changeName_.c_str(), 0);
    changeName_.clear();
    return ErrnoToDos(err, kTooManyOpenFiles);
  }
  changeDir_ = WriteDir();
  target_ = entry.target;
  fresh_ = true;
  return kOk;
}

int File::CreateTemporary(std::string& name) {
  CatchUp();
  if (fp_) Finish();
  access_ = Access::ReadWrite;
  copyOnWrite_ = false;
  name.clear();
  const HeldDirectory heldDir = Held(WriteDir());
  const issuedir::Directory& dir = *heldDir;
  if (!dir.IsOpen()) return WriteDir().empty() ? kAccessDenied : kPathNotFound;
  if (!dir.Writable()) return kAccessDenied;
  static std::mt19937 names{std::random_device{}() ^ uint32_t(::getpid())};
  for (int tries = 0; tries < 100; ++tries) {
    char candidate[9];
    std::snprintf(candidate, sizeof candidate, "%08X", unsigned(names()));
    std::string matched;
    if (dir.Match(candidate, matched) || FindTemporary(dir, candidate)) continue;  // taken, in some case
    std::string hostName;
    const int fd = tempfile::Create(dir, hostName, 0666);
    if (fd < 0) return ErrnoToDos(errno, kAccessDenied);
    fp_ = ::fdopen(fd, "r+b");
    const int hold = fp_ ? ::dup(fd) : -1;
    if (hold < 0) {
      const int err = errno;
      if (fp_) std::fclose(fp_);
      else ::close(fd);
      fp_ = nullptr;
      ::unlinkat(dir.Fd(), hostName.c_str(), 0);
      return ErrnoToDos(err, kTooManyOpenFiles);
    }
    Temporaries().push_back({WriteDir(), candidate, hostName, hold});
    name = name_ = candidate;
    fresh_ = true;
    return kOk;
  }
  return kAccessDenied;
}

int File::Seek(int64_t position) {
  CatchUp();
  if (!fp_) return kFileNotOpen;
  // There is nothing to read before the start of a file.
  if (position < 0) return kReadPastEnd;
  // A file just opened stands at its start already.
  if (std::exchange(unmoved_, false) && position == 0) return kOk;
  if (::fseeko(fp_, static_cast<off_t>(position), SEEK_SET) != 0) {
    std::clearerr(fp_);
    return kReadPastEnd;
  }
  return kOk;
}

int File::Size(int64_t& size) {
  CatchUp();
  size = 0;
  if (!fp_) return kFileNotOpen;
  struct stat st {};
  if (::fstat(::fileno(fp_), &st) != 0) return kInvalidHandle;
  size = st.st_size;
  return kOk;
}

int File::Position(int64_t& position) {
  CatchUp();
  position = 0;
  if (!fp_) return kFileNotOpen;
  const off_t at = ::ftello(fp_);
  if (at < 0) return kInvalidHandle;
  position = at;
  return kOk;
}

int File::BlockRead(void* buffer, size_t count, size_t& done) {
  CatchUp();
  done = 0;
  if (!fp_) return kFileNotOpen;
  if (count == 0) return kOk;
  if (!buffer) return kReadPastEnd;
  unmoved_ = false;
  done = std::fread(buffer, 1, count, fp_);
  const bool failed = std::ferror(fp_) != 0;
  std::clearerr(fp_);
  return failed ? kReadPastEnd : kOk;
}

int File::Read(void* buffer, size_t count) {
  size_t done = 0;
  const int result = BlockRead(buffer, count, done);
  if (result != kOk) return result;
  return done == count ? kOk : kReadPastEnd;
}

int File::Write(const void* buffer, size_t count) {
  CatchUp();
  if (!fp_) return kFileNotOpen;
  if (access_ != Access::ReadWrite) return kAccessDenied;
  if (count == 0) return kOk;
  if (!buffer) return kWriteFailed;
  unmoved_ = false;
  if (!fresh_) {
    if (const int begun = BeginChange(); begun != kOk) return begun;
  }
  written_ = true;
  // A positioning call between reading and writing, as the C library asks;
  // it fails harmlessly on a device.
  ::fseeko(fp_, 0, SEEK_CUR);
  const size_t done = std::fwrite(buffer, 1, count, fp_);
  // Flushed at once so a full disk shows up on this write, not at close.
  const bool flushed = std::fflush(fp_) == 0;
  std::clearerr(fp_);
  return (done == count && flushed) ? kOk : kWriteFailed;
}

int File::Close() {
  CatchUp();
  if (!fp_) return kFileNotOpen;
  return Finish();
}

// --- TextFile ---------------------------------------------------------------

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

int TextFile::Open(const std::string& name) {
  CatchUp();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  name_ = name;
  pos_ = len_ = 0;
  ended_ = false;
  // Read straight from the descriptor: the buffer here is the only one.
  const int opened = OpenHostFd(name, Access::Read, fd_);
  if (opened == kOk && !buffer_) buffer_.reset(new char[kBufferBytes]);  // only the bytes read are looked at
  return opened;
}

int TextFile::Refill() {
  if (fd_ < 0 || ended_) return -1;
  CatchUp();
  pos_ = 0;
  // The buffer, as far as the file goes: a short read is taken as it is
  // (the next refill reads on), a read that fails ends the text.
  ssize_t got = 0;
  do {
    got = ::read(fd_, buffer_.get(), kBufferBytes);
  } while (got < 0 && errno == EINTR);
  len_ = got > 0 ? size_t(got) : 0;
  // The text ends at the file's end (or a read that fails) and at a Ctrl-Z.
  if (const void* z = std::memchr(buffer_.get(), 26, len_)) {
    len_ = size_t(static_cast<const char*>(z) - buffer_.get());
    ended_ = true;
  }
  if (len_ == 0) {
    ended_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buffer_[0]);
}

int TextFile::ReadLine(std::string& line) {
  constexpr size_t kMaxLine = 255;
  // Only CR ends a line; a LF right after it belongs to that line end, a
  // LF anywhere else is an ordinary character. Most lines lie in the
  // buffer with the byte after their CR: taken in one step.
  const char* from = buffer_ ? buffer_.get() + pos_ : nullptr;
  if (const auto* cr = pos_ < len_ ? static_cast<const char*>(std::memchr(from, '\r', len_ - pos_)) : nullptr;
      cr && size_t(cr + 1 - buffer_.get()) < len_) {
    line.assign(from, std::min(size_t(cr - from), kMaxLine));
    pos_ = size_t(cr + 1 - buffer_.get()) + (cr[1] == '\n' ? 1 : 0);
    return kOk;
  }
  line.clear();
  if (fd_ < 0) return kFileNotOpen;
  // A line across a refill, or at the end of the text.
  while (Peek() >= 0) {
    const char* part = buffer_.get() + pos_;
    const auto* cr = static_cast<const char*>(std::memchr(part, '\r', len_ - pos_));
    const size_t n = cr ? size_t(cr - part) : len_ - pos_;
    line.append(part, std::min(n, kMaxLine - line.size()));
    pos_ += n;
    if (cr) {
      ++pos_;
      if (Peek() == '\n') ++pos_;
      break;
    }
  }
  return kOk;
}

// Every CR ends a line and a LF right after it is part of that end, so a
// place is a line's start when it is the first place looked at (a line's
// start), or follows a CR, or a LF that follows a CR. A line is equal to
// `wanted` when its text, cut at 255 characters as ReadLine cuts it, is.
bool TextFile::SkipToLine(std::string_view wanted) {
  constexpr size_t kMaxLine = 255;
  if (pos_ >= len_ || !buffer_) return false;
  const std::string_view text(buffer_.get() + pos_, len_ - pos_);
  if (wanted.size() < kMaxLine && wanted.find('\r') == std::string_view::npos) {
    std::string pattern(wanted);
    pattern += '\r';
    // The byte after the CR must be in the buffer too: a hit before the last byte.
    for (size_t hit = text.find(pattern); hit != std::string_view::npos && hit + pattern.size() < text.size();
         hit = text.find(pattern, hit + 1)) {
      const bool lineStart =
          hit == 0 || text[hit - 1] == '\r' || (text[hit - 1] == '\n' && hit >= 2 && text[hit - 2] == '\r');
      if (!lineStart) continue;
      pos_ += hit + pattern.size();
      if (buffer_[pos_] == '\n') ++pos_;
      return true;
    }
  } else {
    // A line longer than ReadLine keeps, or with a CR, is never read: compare line by line.
    std::string line;
    while (pos_ < len_) {
      const char* from = buffer_.get() + pos_;
      const auto* cr = static_cast<const char*>(std::memchr(from, '\r', len_ - pos_));
      if (!cr || size_t(cr + 1 - buffer_.get()) >= len_) return false;
      line.assign(from, std::min(size_t(cr - from), kMaxLine));
      pos_ = size_t(cr + 1 - buffer_.get()) + (cr[1] == '\n' ? 1 : 0);
      if (line == wanted) return true;
    }
    return false;
  }
  // None: the whole lines are passed over, up to the last CR with a byte after it.
  if (text.size() >= 2) {
    const size_t cr = text.rfind('\r', text.size() - 2);
    if (cr != std::string_view::npos) {
      pos_ += cr + 1;
      if (buffer_[pos_] == '\n') ++pos_;
    }
  }
  return false;
}

int TextFile::Close() {
  CatchUp();
  if (fd_ < 0) return kFileNotOpen;
  ::close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  ended_ = false;
  return kOk;
}

// --- Stream -----------------------------------------------------------------

Stream::Stream(const std::string& name, Access access, size_t bufferSize) {
  CatchUp();
  buffer_.resize(std::max<size_t>(bufferSize, 1));
  if (OpenHost(name, access, fp_) != kOk) {
    status_ = kFileNotFound;
    return;
  }
  GiveStreamBuffer(fp_, streamBuffer_);
}

Stream::~Stream() {
  if (fp_) std::fclose(fp_);
}

void Stream::Read(void* buffer, size_t count) {
  CatchUp();
  if (count == 0) return;
  if (!buffer) {
    status_ = kReadPastEnd;
    return;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  if (status_ != 0 || !fp_) {
    if (status_ == 0) status_ = kFileNotFound;
    std::memset(out, 0, count);
    return;
  }
  size_t got = 0;
  while (got < count) {
    if (bufferPos_ == bufferLen_) {
      bufferLen_ = std::fread(buffer_.data(), 1, buffer_.size(), fp_);
      bufferPos_ = 0;
      std::clearerr(fp_);
      if (bufferLen_ == 0) break;
    }
    const size_t n = std::min(count - got, bufferLen_ - bufferPos_);
    std::memcpy(out + got, buffer_.data() + bufferPos_, n);
    bufferPos_ += n;
    got += n;
  }
  if (got < count) {
    std::memset(out + got, 0, count - got);
    status_ = kReadPastEnd;
  }
}

Stream* OpenKeptStream(const std::string& name, Access access, size_t bufferSize) {
  auto opened = std::make_shared<Stream>(name, access, bufferSize);
  Stream* stream = opened.get();
  PC().dos.leftOpen.push_back(std::move(opened));
  return stream;
}

bool CloseKeptStream(Stream* stream) {
  if (!Booted()) return false;
  auto& open = PC().dos.leftOpen;
  for (auto it = open.begin(); it != open.end(); ++it) {
    if (it->get() != stream) continue;
    open.erase(it);
    return true;
  }
  return false;
}

// --- error report -----------------------------------------------------------

void IoErrorReport(int code, const std::string& fileName) {
  std::string text = "I/O error " + std::to_string(code) + " (" + IoErrorText(code) + ")";
  if (!fileName.empty()) text += " on " + fileName;
  if (Booted()) {
    // A program ends at its report; a machine that runs on (a fuzz target's)
    // keeps the last few.
    std::vector<std::string>& reports = PC().errorReports;
    if (reports.size() >= 4) reports.erase(reports.begin());
    reports.push_back(text);
    crt::WriteLine(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  Exit(code);
}

}  // namespace pc::dos
