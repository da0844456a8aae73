#pragma once

#include <array>
#include <cerrno>
#include <optional>

#include "shared/posix_file_system.h"

namespace bm::sim {

// The machine's real files, on a disk that a test can fill up: from a chosen
// call of one kind on, every call of that kind fails as on a full disk until
// room is made. A close that fails still closes, as on Linux.
class SimFileSystem : public PosixFileSystem {
 public:
  enum class Call { kOpen, kWritev, kFsync, kClose, kRename, kMkdir };
  static constexpr std::array kCalls = {Call::kOpen,  Call::kWritev, Call::kFsync,
                                        Call::kClose, Call::kRename, Call::kMkdir};

  // The `n`-th call of `call` from now (1: the next) and every one after it fail with `error`.
  void fillUpAt(Call call, int n, int error = ENOSPC);
  // Only the `n`-th call of `call` from now fails, as when room is made at once.
  void failOne(Call call, int n, int error = ENOSPC);
  void makeRoom() { failing_.reset(); }

  // Calls of a kind attempted so far, failed ones included; and all calls failed.
  long attempted(Call call) const { return attempted_[static_cast<size_t>(call)]; }
  long failed() const { return failed_; }

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t writev(int fd, const iovec* chunks, int count) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int mkdir(const char* path, mode_t mode) override;

 private:
  struct Failing {
    Call call;
    long from;
    std::optional<long> to;  // the last call that fails; none: all from `from`
    int error;
  };
  // Counts the call; true when it is to fail (errno is set).
  bool fails(Call call);

  std::array<long, kCalls.size()> attempted_{};
  long failed_ = 0;
  std::optional<Failing> failing_;
};

}  // namespace bm::sim
