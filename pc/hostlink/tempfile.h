// Files the DOS layer writes before they take their place: every change to
// a file is made in a new file beside it, flushed to the disk and renamed
// over the old one, so a run killed at any instant leaves the old file or
// the new one, never a part, and a file reached by a hard link from
// elsewhere is replaced here, never written through. The new file's name is
// one of ours (".qb~" and eight hex digits): no DOS name can spell it, and
// the run writing it holds it locked, so a later start can tell one left by
// a killed run and remove it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "pc/hostlink/issuedir.h"

namespace pc::dos::tempfile {

// A host name of ours.
bool IsOurs(const std::string& name);

// A new, empty regular file of `dir` under a fresh name of ours, read/write,
// with permission bits `mode` (less the umask), locked for as long as any
// descriptor of it stays open. -1 with errno set when it cannot be made.
int Create(const issuedir::Directory& dir, std::string& name, mode_t mode);

// Flushes `fd` to the disk, renames `name` over `target` in `dir` and
// flushes the directory. False with errno set when a step fails (the new
// file is then removed).
bool Commit(const issuedir::Directory& dir, int fd, const std::string& name, const std::string& target);

// Flushes the directory's entries (after a rename) to the disk.
void SyncDirectory(const issuedir::Directory& dir);

// Removes the files of ours in `dir` that no running program holds: what a
// killed run left.
void RemoveStale(const std::filesystem::path& dir);

// Takes the advisory lock for an update (read, change, write back) of the
// open file `fd`, waiting a few seconds at most for another run to finish
// its own. False when it could not be had in that time (the update goes on
// without it rather than hang on a run that is stopped).
bool LockForUpdate(int fd);

}  // namespace pc::dos::tempfile
