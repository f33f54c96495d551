// DOS files as the run time sees them: untyped files with record size 1,
// text files read line by line, and the buffered stream the picture decoder
// reads through. Names are 8.3 names in the issue directory, matched without
// regard to case; nothing outside that directory can be named or reached.
//
// Only regular files are DOS files. A link that names another entry of the
// issue directory stands for that entry in every call; a link leading
// anywhere else, a device, a FIFO or a socket reads as no file at all
// (kFileNotFound) and is never opened, replaced or removed: creating or
// renaming onto such a name is refused (kAccessDenied).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace pc::dos {

// DOS / run-time error numbers the programs see.
enum IoError : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kFileNotOpen = 103,
  kReadPastEnd = 100,  // typed read past the end
  kWriteFailed = 101,  // disk write error: fewer bytes stored than asked
};

// Text of an error number, e.g. "access denied".
const char* IoErrorText(int code);

// The issue directory all names resolve in (the current directory unless a
// test or the host points it elsewhere).
void SetIssueDirectory(const std::filesystem::path& dir);
const std::filesystem::path& IssueDirectory();

// The user's copy of the issue's written files, for an issue directory the
// user cannot change (an installed issue, shared by every user): a file
// there is read in place of the issue's own, and everything written goes
// there (a file of the issue is copied over when it is first opened to be
// changed; new files, renames and deletions happen there), so the issue's
// own files are never changed. Empty (the default): the issue directory
// itself is written. The copy is a trust boundary like the issue directory.
void SetUserCopyDirectory(const std::filesystem::path& dir);
const std::filesystem::path& UserCopyDirectory();

// For an issue directory that cannot be written when no user's copy can be
// kept either: the issue is read, a file of it opened to be changed is
// changed for this run alone (in memory), and new files, renames and
// deletions are refused as on a write-protected disk. Nothing is saved.
void SetWritesDiscarded(bool discarded);
bool WritesDiscarded();

// Resolves a DOS name to the host path in the issue directory. Returns
// kOk and the path of an existing entry matching without regard to case, or
// of the name to create (kFileNotFound when none exists), or kPathNotFound
// for a name that is not a plain 8.3 name (separators, drive letters, "..").
int ResolveName(const std::string& dosName, std::filesystem::path& hostPath);

// DOS file attribute bits as a host entry shows them.
constexpr uint8_t kReadOnlyAttr = 0x01, kDirectoryAttr = 0x10, kArchiveAttr = 0x20;

// The attributes of an existing file or directory (read-only from the write
// bits, as for opening); kFileNotFound when there is none.
int GetAttributes(const std::string& name, uint8_t& attributes);

// Renames the file `from` to `to`. Unlike DOS's own rename an existing `to`
// is replaced in the same step, so a file written beside another can take its
// place with no moment where neither exists. A read-only or non-file `to` is
// refused, as DOS refuses to overwrite one.
int Rename(const std::string& from, const std::string& to);

// Deletes a file; a read-only file or a directory is refused.
int Erase(const std::string& name);

enum class Access { Read, ReadWrite };

// An untyped file with record size 1. A file being changed is written as a
// new file beside it (tempfile.h) that takes its place when it is closed,
// so it is changed whole or not at all; a file opened to be changed holds
// the update lock from its opening to its closing, so programs that read,
// change and write back the same file at the same time take turns.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes without reporting

  int Open(const std::string& name, Access access);  // existing file only
  int Create(const std::string& name);               // create or truncate, read/write
  // DOS's create-temporary-file call: a new file, read/write, under a name
  // DOS makes up (eight hex digits) that no entry of the directory has;
  // `name` gets it. Programs that save at the same time never share one.
  // The host keeps it under a name of its own until it is renamed, so one
  // a killed program left is known and removed at the next start.
  int CreateTemporary(std::string& name);
  int Seek(int64_t position);
  int Size(int64_t& size);
  int Position(int64_t& position);
  // Reads up to count bytes; `done` gets the number read (short at the end).
  int BlockRead(void* buffer, size_t count, size_t& done);
  // A typed read: all count bytes or kReadPastEnd.
  int Read(void* buffer, size_t count);
  // Writes count bytes; kWriteFailed when fewer were stored.
  int Write(const void* buffer, size_t count);
  // Closes; a file changed takes its place now. kWriteFailed when it
  // could not (the old file is then as it was).
  int Close();
  bool IsOpen() const { return fp_ != nullptr; }
  const std::string& Name() const { return name_; }

 private:
  int Finish();
  int BeginChange();
  void TakeUpdateLock();
  void ReleaseUpdateLock();
  void GiveStreamBuffer();

  std::FILE* fp_ = nullptr;
  // The stream's buffer, given to it so stdio asks the system nothing to
  // size one; kept for the next file this one opens.
  std::unique_ptr<char[]> streamBuffer_;
  bool unmoved_ = false;  // just opened: at the start, nothing read or written
  std::string name_;
  Access access_ = Access::Read;
  bool copyOnWrite_ = false;  // an issue's file read in place of the user's copy its first write makes
  bool fresh_ = false;        // the open file is a new one of ours, to be written as it is
  bool written_ = false;
  std::filesystem::path changeDir_;  // where the new file stands, while one is to take a place
  std::string changeName_, target_;  // its host name, and the entry it replaces
  int lock_ = -1;                    // holds the update lock
  dev_t lockDev_ = 0;
  ino_t lockIno_ = 0;
};

// A text file opened for reading: CR or CR LF line ends, Ctrl-Z ends the
// text, lines longer than 255 characters are cut (the rest up to the line
// end is skipped). As the run time's text files do, it reads the file a
// buffer at a time and serves characters and lines from the buffer; only
// opening, closing and refilling the buffer are file calls (where the PC
// catches up with time).
class TextFile {
 public:
  static constexpr size_t kBufferBytes = 32768;

  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  int Open(const std::string& name);
  int ReadLine(std::string& line);  // up to the line end, which is consumed
  // ReadLine over the lines that lie whole in the buffer (their CR and the
  // byte after it), compared with `wanted` in place: true with the first
  // equal one consumed; false at a line not whole there (the lines before
  // it consumed), where ReadLine goes on. Nothing is read from the file.
  bool SkipToLine(std::string_view wanted);
  // 26 (Ctrl-Z) at the end of the text. (Bytes are left in the buffer only
  // while the file is open.)
  int ReadChar(char& c) {
    if (pos_ < len_) {
      c = buffer_[pos_++];
      return kOk;
    }
    c = 26;
    if (fd_ < 0) return kFileNotOpen;
    if (Refill() >= 0) c = buffer_[pos_++];
    return kOk;
  }
  // The bytes of the text in the buffer from the next one on (none read
  // from the file), and passing over n of them as ReadChar would.
  std::string_view Buffered() const {
    return buffer_ ? std::string_view(buffer_.get() + pos_, len_ - pos_) : std::string_view();
  }
  void Skip(size_t n) { pos_ += std::min(n, len_ - pos_); }
  bool Eof() { return pos_ >= len_ && Refill() < 0; }  // at the end, or at a Ctrl-Z
  bool Eoln() {                                        // at a line end or the end of the text
    if (pos_ < len_) return buffer_[pos_] == '\r';
    const int c = Refill();
    return c < 0 || c == '\r';
  }
  int Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return name_; }

 private:
  // The next byte, or -1 at the end of the text.
  int Peek() { return pos_ < len_ ? static_cast<unsigned char>(buffer_[pos_]) : Refill(); }
  int Refill();  // Peek with the buffer used up: reads the next part of the file
  int fd_ = -1;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t pos_ = 0, len_ = 0;  // the next byte and the end of the bytes in buffer_
  bool ended_ = false;        // the file's end or a Ctrl-Z was reached
};

// The run time's buffered file stream: opened by name with an access mode and
// a buffer size; Status() is 0 while all is well.
// What the run time's stream object takes of DOS memory besides its buffer:
// its method table link, status and error info, the DOS handle, the
// buffer's far address, size, position and end.
inline constexpr size_t kStreamRecordBytes = 2 + 2 + 2 + 2 + 4 + 2 + 2 + 2;

class Stream {
 public:
  Stream(const std::string& name, Access access, size_t bufferSize);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads count bytes; a short read sets the status to a read error and the
  // missing bytes to 0.
  void Read(void* buffer, size_t count);
  int Status() const { return status_; }
  void Reset() { status_ = 0; }

 private:
  std::FILE* fp_ = nullptr;
  std::unique_ptr<char[]> streamBuffer_;  // the stream's, given to it (as File's)
  int status_ = 0;
  std::string buffer_;
  size_t bufferPos_ = 0, bufferLen_ = 0;
};

// A stream the program keeps open until it ends: DOS closes such a file when
// the program ends, here the machine does when it is switched off, unless
// CloseKeptStream closed it first. The machine owns the stream.
Stream* OpenKeptStream(const std::string& name, Access access, size_t bufferSize);
// False, with nothing done, for a stream this machine does not hold (the
// machine it was opened on has been switched off since).
bool CloseKeptStream(Stream* stream);

// The run-time I/O error report: one line on the console naming the number,
// its meaning and the file (drawn on the picture when graphics are shown),
// also kept for the host (Machine::errorReports), then the program ends with
// that number as exit code. Does not return.
[[noreturn]] void IoErrorReport(int code, const std::string& fileName);

}  // namespace pc::dos
