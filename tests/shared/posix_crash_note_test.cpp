#include "shared/posix_crash_note.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace bm {
namespace {

namespace fs = std::filesystem;

// Each case runs in a child process of its own, which ends as it ends.
class PosixCrashNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("crash-note-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path note() const { return folder_ / "CrashedCapture"; }

  // The signal that ended a child running `body`, or 0 if it exited.
  int endOfChild(const std::function<void(PosixCrashNote&)>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);  // no core files left about
      // Ended by the signal itself, not by a sanitizer's report of it.
      for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, SIG_DFL);
      PosixCrashNote crashNote(note());
      body(crashNote);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  fs::path folder_;
};

TEST_F(PosixCrashNoteTest, AFatalSignalWhileArmedNotesTheChangeAndStillEndsTheProcess) {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EQ(endOfChild([signal](PosixCrashNote& crashNote) {
                crashNote.arm(-9007199254740993);
                ::raise(signal);
              }),
              signal);
    PosixCrashNote crashNote(note());
    EXPECT_EQ(crashNote.takeCrashedChange(), -9007199254740993);
    EXPECT_EQ(crashNote.takeCrashedChange(), std::nullopt);  // taken once
  }
}

TEST_F(PosixCrashNoteTest, NothingIsNotedOutsideACaptureOrByAKill) {
  struct Case {
    const char* what;
    std::function<void(PosixCrashNote&)> body;
    int signal;
  } cases[] = {
      {"disarmed, then a crash",
       [](PosixCrashNote& n) {
         n.arm(5);
         n.disarm();
         ::raise(SIGSEGV);
       },
       SIGSEGV},
      {"never armed, then a crash", [](PosixCrashNote&) { ::raise(SIGABRT); }, SIGABRT},
      {"killed while armed",
       [](PosixCrashNote& n) {
         n.arm(5);
         ::raise(SIGKILL);
       },
       SIGKILL},
      {"armed, then an exit", [](PosixCrashNote& n) { n.arm(5); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(endOfChild(c.body), c.signal);
    EXPECT_FALSE(fs::exists(note()));
    EXPECT_EQ(PosixCrashNote(note()).takeCrashedChange(), std::nullopt);
  }
}

TEST_F(PosixCrashNoteTest, TheSignalGoesOnToTheHandlerThatWasThereBefore) {
  // A crash reporter, say, which exits with 42.
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGSEGV, [](int) { ::_exit(42); });
    PosixCrashNote crashNote(note());
    crashNote.arm(7);
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(PosixCrashNote(note()).takeCrashedChange(), 7);
}

TEST_F(PosixCrashNoteTest, ALinkWhereTheNoteBelongsIsNeitherWrittenThroughNorRead) {
  const fs::path elsewhere = folder_ / "elsewhere";
  {
    std::FILE* file = std::fopen(elsewhere.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("12", file);
    std::fclose(file);
  }
  fs::create_symlink(elsewhere, note());
  EXPECT_EQ(endOfChild([](PosixCrashNote& crashNote) {
              crashNote.arm(99);
              ::raise(SIGSEGV);
            }),
            SIGSEGV);
  EXPECT_EQ(fs::file_size(elsewhere), 2u);  // "12", untouched
  EXPECT_EQ(PosixCrashNote(note()).takeCrashedChange(), std::nullopt);
}

}  // namespace
}  // namespace bm
