// The issue directory as the host holds it: the DOS layer's trust boundary.
// Entries are reached relative to the directory itself, never by a path. A
// link is followed only when it names another entry of the same directory;
// anything else a link names (a path, "..", a chain of more than a few
// links) leads out and reads as no entry. Only regular files are opened:
// no device, FIFO or socket.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace pc::dos::issuedir {

// The directory, held open for as long as the object lives.
class Directory {
 public:
  explicit Directory(const std::filesystem::path& path);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }
  int Fd() const { return fd_; }
  // Its owner's write bit: without it the directory stands for a
  // write-protected disk, for root too.
  bool Writable() const;
  // Removed since it was opened (no name leads to it any more).
  bool Removed() const;
  // The entry whose name matches `name` without regard to case: the one
  // spelled exactly so, otherwise the first in name order (so the choice
  // does not depend on the listing order). False when none matches.
  // `seen` (when given) gets the entry's own status when it is the one
  // spelled exactly so, else a mode of 0.
  bool Match(const std::string& name, std::string& entry, struct stat* seen = nullptr) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

enum class Kind {
  Absent,     // no entry (a link inside may name it: then it can be created)
  File,       // a regular file
  Directory,  // a directory
  Other,      // a device, FIFO or socket
  LeadsOut,   // a link that does not stay inside the directory
};

// What an entry name stands for once its links are followed.
struct Entry {
  Kind kind = Kind::Absent;
  std::string target;  // the entry the links end at (the name itself when it is no link)
  struct stat st {};   // of target, when it exists
};

// `seen`, the status of `name` itself as Match gave it a moment before
// (a mode of 0: none), saves looking it up again.
Entry Inspect(const Directory& dir, const std::string& name, const struct stat* seen = nullptr);

// Opens a File entry; -1 with errno set when it fails or the entry is no
// longer the regular file Inspect saw.
int OpenFile(const Directory& dir, const Entry& entry, bool write, bool truncate);
// Creates the Absent entry's target as a new regular file, read/write; never
// opens an entry that appeared meanwhile (EEXIST then).
int CreateFile(const Directory& dir, const Entry& entry);

}  // namespace pc::dos::issuedir
