// A full disk for the tests: while a FullDisk lives, no file of this
// process grows past `room` bytes. A write beyond fails (EFBIG) rather than
// ending the process, as a write to a full disk fails.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class FullDisk {
 public:
  explicit FullDisk(rlim_t room = 0) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = room;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};
