#include "platform/sim/sim_file_system.h"

namespace bm::sim {

void SimFileSystem::fillUpAt(Call call, int n, int error) {
  failing_ = Failing{call, attempted(call) + n, std::nullopt, error};
}

void SimFileSystem::failOne(Call call, int n, int error) {
  const long at = attempted(call) + n;
  failing_ = Failing{call, at, at, error};
}

bool SimFileSystem::fails(Call call) {
  const long number = ++attempted_[static_cast<size_t>(call)];
  if (!failing_ || failing_->call != call || number < failing_->from || (failing_->to && number > *failing_->to))
    return false;
  ++failed_;
  errno = failing_->error;
  return true;
}

int SimFileSystem::open(const char* path, int flags, mode_t mode) {
  return fails(Call::kOpen) ? -1 : PosixFileSystem::open(path, flags, mode);
}

ssize_t SimFileSystem::writev(int fd, const iovec* chunks, int count) {
  return fails(Call::kWritev) ? -1 : PosixFileSystem::writev(fd, chunks, count);
}

int SimFileSystem::fsync(int fd) { return fails(Call::kFsync) ? -1 : PosixFileSystem::fsync(fd); }

int SimFileSystem::close(int fd) {
  if (!fails(Call::kClose)) return PosixFileSystem::close(fd);
  const int error = errno;
  PosixFileSystem::close(fd);
  errno = error;
  return -1;
}

int SimFileSystem::rename(const char* from, const char* to) {
  return fails(Call::kRename) ? -1 : PosixFileSystem::rename(from, to);
}

int SimFileSystem::mkdir(const char* path, mode_t mode) {
  return fails(Call::kMkdir) ? -1 : PosixFileSystem::mkdir(path, mode);
}

}  // namespace bm::sim
