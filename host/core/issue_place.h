// Which issue a program reads, and where the files it writes go. Started
// from a directory that holds the issue (qb-04.004), the programs use it, as
// they did under DOS; otherwise the installed issue. `--issue DIR` names one;
// it belongs to the host and is taken off the command line before the
// program sees it. When the issue cannot be written (its directory, its
// file system or its files are read-only; the installed issue never is: it
// is shared by every user) the files the
// programs write live in the user's state directory,
// $XDG_STATE_HOME/quillbyte/issue4/, laid over the issue by the DOS layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct IssuePlace {
  std::filesystem::path issue;     // where the issue's files are read
  bool readOnly = false;           // the issue is never written (installed, or not writable)
  std::filesystem::path userCopy;  // where written files go then; empty: nowhere known
};

// What the choice depends on, gathered from the process by PlaceIssue.
struct IssueSearch {
  std::optional<std::filesystem::path> asked;       // --issue DIR
  std::filesystem::path currentDirectory;
  std::vector<std::filesystem::path> installed;     // where an installed issue may be, in order
  std::string xdgStateHome, home;                   // $XDG_STATE_HOME, the user's home
};

// Takes `--issue DIR` and `--issue=DIR` off the command line (argv stays
// null-terminated). False with `error` set when one has no directory.
bool TakeIssueOption(int& argc, char** argv, std::optional<std::filesystem::path>& asked, std::string& error);

// The issue and, for one that cannot be written, the user's copy (not yet
// made). False with `error` set when the asked directory is no directory.
bool ChooseIssuePlace(const IssueSearch& search, IssuePlace& place, std::string& error);

// All of it for a program's main(): takes the option, chooses, makes the
// user's copy's directory and points the DOS layer at both, and removes
// what killed runs left where files are written. Where no copy can be kept
// it says so, once, and nothing is saved. Returns 0, or the exit code after
// saying why on stderr.
int PlaceIssue(const char* program, int& argc, char** argv);

}  // namespace host
