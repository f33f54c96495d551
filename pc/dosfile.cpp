#include "pc/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "pc/crt.h"
#include "pc/machine.h"
#include "pc/program.h"

namespace pc::dos {

namespace {

std::filesystem::path& IssueDir() {
  static std::filesystem::path dir = ".";
  return dir;
}

// File calls are where the PC catches up with time. Tools that use the file
// layer without a running PC skip that.
void CatchUp() {
  if (Booted()) SafePoint();
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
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

// Only files and character devices behave like DOS files; anything else
// (a directory, a FIFO that would block, a socket) is refused.
bool FileLike(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

// New entries, renames and deletions change the directory: a directory
// without its write bits stands for a write-protected disk, for root too.
bool DirectoryWritable() {
  struct stat st {};
  return ::stat(IssueDir().c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

// Opens the host file behind a DOS name. `create` creates or truncates.
int OpenHost(const std::string& name, Access access, bool create, std::FILE*& fp) {
  fp = nullptr;
  std::filesystem::path path;
  const int resolved = ResolveName(name, path);
  if (resolved == kPathNotFound) return resolved;
  if (resolved == kFileNotFound && !create) return kFileNotFound;

  int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking so a FIFO can't hang the open
  if (create) {
    struct stat st {};
    if (resolved == kOk && ::stat(path.c_str(), &st) == 0) {
      if (!FileLike(st) || ReadOnlyMode(st)) return kAccessDenied;
    } else if (!DirectoryWritable()) {
      return kAccessDenied;
    }
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    flags |= access == Access::ReadWrite ? O_RDWR : O_RDONLY;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == EISDIR) return create ? kAccessDenied : kFileNotFound;
    if (err == ENOENT && create) return kPathNotFound;  // the directory itself is gone
    return ErrnoToDos(err, kAccessDenied);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !FileLike(st)) {
    ::close(fd);
    return create ? kAccessDenied : kFileNotFound;
  }
  if (!create && access == Access::ReadWrite && ReadOnlyMode(st)) {
    ::close(fd);
    return kAccessDenied;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  fp = ::fdopen(fd, (create || access == Access::ReadWrite) ? "r+b" : "rb");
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

void SetIssueDirectory(const std::filesystem::path& dir) { IssueDir() = dir.empty() ? "." : dir; }

const std::filesystem::path& IssueDirectory() { return IssueDir(); }

int ResolveName(const std::string& dosName, std::filesystem::path& hostPath) {
  std::string shortName;
  if (!ToShortName(dosName, shortName)) return kPathNotFound;
  const std::filesystem::path& dir = IssueDir();
  hostPath = dir / shortName;

  // The entry as spelled wins; otherwise the first match in name order, so
  // the choice does not depend on the directory's listing order.
  std::error_code ec;
  std::string best;
  bool found = false;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!SameName(entry, shortName)) continue;
    if (entry == shortName) {
      best = entry;
      found = true;
      break;
    }
    if (!found || entry < best) best = entry;
    found = true;
  }
  if (!found) return kFileNotFound;
  hostPath = dir / best;
  return kOk;
}

int GetAttributes(const std::string& name, uint8_t& attributes) {
  CatchUp();
  attributes = 0;
  std::filesystem::path path;
  const int resolved = ResolveName(name, path);
  if (resolved != kOk) return resolved;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrnoToDos(errno, kFileNotFound);
  attributes = S_ISDIR(st.st_mode) ? kDirectoryAttr : kArchiveAttr;
  if (ReadOnlyMode(st)) attributes |= kReadOnlyAttr;
  return kOk;
}

int Rename(const std::string& from, const std::string& to) {
  CatchUp();
  std::filesystem::path fromPath, toPath;
  const int source = ResolveName(from, fromPath);
  if (source != kOk) return source;
  const int target = ResolveName(to, toPath);
  if (target == kPathNotFound) return target;
  struct stat st {};
  if (::lstat(fromPath.c_str(), &st) != 0) return ErrnoToDos(errno, kFileNotFound);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (target == kOk) {
    if (toPath == fromPath) return kOk;
    if (::stat(toPath.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ReadOnlyMode(st))) return kAccessDenied;
  }
  if (!DirectoryWritable()) return kAccessDenied;
  if (::rename(fromPath.c_str(), toPath.c_str()) != 0) return ErrnoToDos(errno, kAccessDenied);
  return kOk;
}

int Erase(const std::string& name) {
  CatchUp();
  std::filesystem::path path;
  const int resolved = ResolveName(name, path);
  if (resolved != kOk) return resolved;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return ErrnoToDos(errno, kFileNotFound);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // A link goes as an entry of its own; its target's write bits still count.
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && ReadOnlyMode(target)) return kAccessDenied;
  if (!DirectoryWritable()) return kAccessDenied;
  if (::unlink(path.c_str()) != 0) return ErrnoToDos(errno, kAccessDenied);
  return kOk;
}

// --- File -------------------------------------------------------------------

File::~File() {
  if (fp_) std::fclose(fp_);
}

int File::Open(const std::string& name, Access access) {
  CatchUp();
  if (fp_) {
    std::fclose(fp_);
    fp_ = nullptr;
  }
  name_ = name;
  access_ = access;
  return OpenHost(name, access, false, fp_);
}

int File::Create(const std::string& name) {
  CatchUp();
  if (fp_) {
    std::fclose(fp_);
    fp_ = nullptr;
  }
  name_ = name;
  access_ = Access::ReadWrite;
  return OpenHost(name, Access::ReadWrite, true, fp_);
}

int File::Seek(int64_t position) {
  CatchUp();
  if (!fp_) return kFileNotOpen;
  // There is nothing to read before the start of a file.
  if (position < 0) return kReadPastEnd;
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
  const bool ok = std::fclose(fp_) == 0;
  fp_ = nullptr;
  return ok ? kOk : kWriteFailed;
}

// --- TextFile ---------------------------------------------------------------

TextFile::~TextFile() {
  if (fp_) std::fclose(fp_);
}

int TextFile::Open(const std::string& name) {
  CatchUp();
  if (fp_) {
    std::fclose(fp_);
    fp_ = nullptr;
  }
  name_ = name;
  ended_ = false;
  return OpenHost(name, Access::Read, false, fp_);
}

int TextFile::Peek() {
  if (!fp_ || ended_) return -1;
  const int c = std::fgetc(fp_);
  if (c == EOF || c == 26) {
    std::clearerr(fp_);
    ended_ = true;
    return -1;
  }
  std::ungetc(c, fp_);
  return c;
}

int TextFile::ReadLine(std::string& line) {
  CatchUp();
  line.clear();
  if (!fp_) return kFileNotOpen;
  constexpr size_t kMaxLine = 255;
  // Only CR ends a line; a LF right after it belongs to that line end, a
  // LF anywhere else is an ordinary character.
  for (int c = Peek(); c >= 0 && c != '\r'; c = Peek()) {
    std::fgetc(fp_);
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
  }
  const int end = Peek();
  if (end == '\r') {
    std::fgetc(fp_);
    if (Peek() == '\n') std::fgetc(fp_);
  }
  return kOk;
}

int TextFile::ReadChar(char& c) {
  CatchUp();
  c = 26;
  if (!fp_) return kFileNotOpen;
  const int next = Peek();
  if (next < 0) return kOk;
  std::fgetc(fp_);
  c = static_cast<char>(next);
  return kOk;
}

bool TextFile::Eof() {
  CatchUp();
  return Peek() < 0;
}

bool TextFile::Eoln() {
  CatchUp();
  const int c = Peek();
  return c < 0 || c == '\r';
}

int TextFile::Close() {
  CatchUp();
  if (!fp_) return kFileNotOpen;
  std::fclose(fp_);
  fp_ = nullptr;
  ended_ = false;
  return kOk;
}

// --- Stream -----------------------------------------------------------------

Stream::Stream(const std::string& name, Access access, size_t bufferSize) {
  CatchUp();
  buffer_.resize(std::max<size_t>(bufferSize, 1));
  if (OpenHost(name, access, false, fp_) != kOk) status_ = kFileNotFound;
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
    crt::WriteLine(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  Exit(code);
}

}  // namespace pc::dos
