#include "platform/qt/clipboard/paced_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "platform/qt/clipboard/transfer_pace.h"

namespace bm::qt {
namespace {

// A writer whose end of the pipe stays open after it wrote, as when another
// copy of it is held elsewhere: only `written` can say it is done.
struct HeldOpenWriter {
  HeldOpenWriter() { EXPECT_EQ(::pipe(ends), 0); }
  ~HeldOpenWriter() {
    if (thread.joinable()) thread.join();
    ::close(ends[1]);
  }
  void write(QByteArray bytes) {
    thread = std::thread([this, bytes] {
      for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t count = ::write(ends[1], bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (count <= 0) return;
        at += count;
      }
      done = true;
    });
  }
  int ends[2];
  std::thread thread;
  std::atomic<bool> done = false;
};

TEST(PacedPipeTest, AWriterDoneWritingEndsTheReadThoughItsEndStaysOpen) {
  // More than a pipe holds: the reader must keep reading while the writer writes.
  const QByteArray bytes(3 * 1024 * 1024 + 7, 'x');
  HeldOpenWriter writer;
  writer.write(bytes);
  const auto read = readPipePaced(writer.ends[0], TransferPace::kNoLimit, [&] { return writer.done.load(); });
  ASSERT_TRUE(read.bytes);
  EXPECT_EQ(read.bytes->size(), bytes.size());
}

TEST(PacedPipeTest, AWriterThatNeverSaysItIsDoneIsGivenUp) {
  HeldOpenWriter writer;
  writer.write("the start of it");
  EXPECT_EQ(readPipePaced(writer.ends[0], TransferPace::kNoLimit, [] { return false; }).bytes, std::nullopt);
}

TEST(PacedPipeTest, AWriterSilentAfterABurstIsGivenUpAfterThePatienceOfOnePiece) {
  // 20 MB would earn 20 s more at the least pace allowed: silence must not draw on that.
  HeldOpenWriter writer;
  writer.write(QByteArray(20 * 1000 * 1000, 'x'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readPipePaced(writer.ends[0], TransferPace::kNoLimit, [] { return false; }).bytes, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, TransferPace::kPatience * 4);
}

TEST(PacedPipeTest, AClosedPipeEndsTheReadWithoutBeingTold) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "whole", 5), 5);
  ::close(ends[1]);
  EXPECT_EQ(readPipePaced(ends[0]).bytes, QByteArray("whole"));
}

// The limit counts what came, not what a read asked for: exactly the limit is
// whole, one byte past it is not, and an endless writer is left at once.
TEST(PacedPipeTest, AReadPastItsLimitIsGivenUpAsTooLarge) {
  std::signal(SIGPIPE, SIG_IGN);  // the endless writer finds the pipe closed
  constexpr qsizetype kLimit = 1024 * 1024;
  for (const qsizetype size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    HeldOpenWriter writer;
    writer.write(QByteArray(size, 'x'));
    const auto read = readPipePaced(writer.ends[0], kLimit, [&] { return writer.done.load(); });
    EXPECT_EQ(read.tooLarge, size > kLimit);
    EXPECT_EQ(read.bytes.has_value(), size <= kLimit);
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread endless([end = ends[1]] {
    const QByteArray piece(64 * 1024, 'x');
    while (::write(end, piece.constData(), static_cast<size_t>(piece.size())) > 0) {
    }
    ::close(end);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto read = readPipePaced(ends[0], kLimit);
  endless.join();
  EXPECT_TRUE(read.tooLarge);
  EXPECT_EQ(read.bytes, std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, TransferPace::kPatience);
}

}  // namespace
}  // namespace bm::qt
