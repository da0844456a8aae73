#include "shared/posix_crash_note.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/bytes.h"
#include "shared/files.h"

namespace bm {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = std::size(kFatalSignals);

// What the handler may touch: made before any signal, never allocated in it.
char notePath[4096];
char armedText[32];
std::atomic<int> armedLength = 0;  // 0: nothing armed; lock-free, so safe in a handler
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous[kSignalCount];  // what handled them before: a crash reporter, a sanitizer
// A stack overflow leaves no stack to handle its signal on.
alignas(16) char alternateStack[64 * 1024];
stack_t previousStack;

void noteAndPassOn(int signal) {
  const int length = armedLength.load();
  if (length > 0) {
    const int fd = ::open(notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, armedText, static_cast<size_t>(length));
      ::close(fd);
    }
  }
  // The signal goes on to what handled it before (by default: the end of
  // the process, core dump and all).
  for (size_t i = 0; i < kSignalCount; ++i)
    if (kFatalSignals[i] == signal) ::sigaction(signal, &previous[i], nullptr);
  ::raise(signal);
}

}  // namespace

PosixCrashNote::PosixCrashNote(const std::filesystem::path& file) : file_(file) {
  const std::string path = file.string();
  if (path.size() >= sizeof notePath) return;  // no note, rather than a wrong one
  std::memcpy(notePath, path.c_str(), path.size() + 1);
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, &previousStack);
  struct sigaction action {};
  action.sa_handler = noteAndPassOn;
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &action, &previous[i]);
}

PosixCrashNote::~PosixCrashNote() {
  armedLength = 0;
  for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &previous[i], nullptr);
  ::sigaltstack(&previousStack, nullptr);
}

void PosixCrashNote::arm(std::int64_t changeCount) {
  armedLength = 0;
  const int length = std::snprintf(armedText, sizeof armedText, "%lld", static_cast<long long>(changeCount));
  armedLength = length > 0 ? length : 0;
}

void PosixCrashNote::disarm() { armedLength = 0; }

// Read as the history is: never through a link, nor from a FIFO that would block.
std::optional<std::int64_t> PosixCrashNote::takeCrashedChange() {
  const auto bytes = files::readWholeFile(file_);
  if (!bytes) return std::nullopt;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
  long long changeCount = 0;
  if (std::sscanf(textOf(bytes.value()).c_str(), "%lld", &changeCount) != 1) return std::nullopt;
  return changeCount;
}

}  // namespace bm
