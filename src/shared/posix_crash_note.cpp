#include "shared/posix_crash_note.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace bm {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the handler may touch: made before any signal, never allocated in it.
char notePath[4096];
char armedText[32];
volatile std::sig_atomic_t armedLength = 0;  // 0: nothing armed

void noteAndDie(int signal) {
  const int length = armedLength;
  if (length > 0) {
    const int fd = ::open(notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd, armedText, static_cast<size_t>(length));
      ::close(fd);
    }
  }
  // The handler was reset on entry (SA_RESETHAND): the signal now ends the
  // process as it would have, core dump and all.
  ::raise(signal);
}

}  // namespace

PosixCrashNote::PosixCrashNote(const std::filesystem::path& file) : file_(file) {
  const std::string path = file.string();
  if (path.size() >= sizeof notePath) return;  // no note, rather than a wrong one
  std::memcpy(notePath, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = noteAndDie;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

PosixCrashNote::~PosixCrashNote() {
  for (int signal : kFatalSignals) std::signal(signal, SIG_DFL);
  armedLength = 0;
}

void PosixCrashNote::arm(std::int64_t changeCount) {
  armedLength = 0;
  const int length = std::snprintf(armedText, sizeof armedText, "%lld", static_cast<long long>(changeCount));
  armedLength = length > 0 ? length : 0;
}

void PosixCrashNote::disarm() { armedLength = 0; }

std::optional<std::int64_t> PosixCrashNote::takeCrashedChange() {
  FILE* note = std::fopen(file_.c_str(), "r");
  if (!note) return std::nullopt;
  long long changeCount = 0;
  const bool read = std::fscanf(note, "%lld", &changeCount) == 1;
  std::fclose(note);
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
  if (!read) return std::nullopt;
  return changeCount;
}

}  // namespace bm
