#pragma once

#include <filesystem>

#include "platform/crash_note.h"

namespace bm {

// The crash note in a file: a handler of the fatal signals (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT), on a stack of its own, writes the armed change
// into it with async-signal-safe calls only, then passes the signal on to
// what handled it before (by default, the end of the process). One per
// process, made on the main thread: it owns the process's handlers of those
// signals until it ends.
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
