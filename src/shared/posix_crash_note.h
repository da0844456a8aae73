#pragma once

#include <filesystem>

#include "platform/crash_note.h"

namespace bm {

// The crash note in a file: a handler of the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) writes the armed change into it, with
// async-signal-safe calls only, then lets the signal end the process as it
// would have. One per process: it owns the process's handlers of those signals.
class PosixCrashNote : public CrashNote {
 public:
  explicit PosixCrashNote(const std::filesystem::path& file);
  ~PosixCrashNote() override;
  PosixCrashNote(const PosixCrashNote&) = delete;
  PosixCrashNote& operator=(const PosixCrashNote&) = delete;

  void arm(std::int64_t changeCount) override;
  void disarm() override;
  std::optional<std::int64_t> takeCrashedChange() override;

 private:
  std::filesystem::path file_;
};

}  // namespace bm
