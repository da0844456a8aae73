#include "platform/qt/clipboard/paced_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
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
  const auto read = readPipePaced(writer.ends[0], [&] { return writer.done.load(); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), bytes.size());
}

TEST(PacedPipeTest, AWriterThatNeverSaysItIsDoneIsGivenUp) {
  HeldOpenWriter writer;
  writer.write("the start of it");
  EXPECT_EQ(readPipePaced(writer.ends[0], [] { return false; }), std::nullopt);
}

TEST(PacedPipeTest, AWriterSilentAfterABurstIsGivenUpAfterThePatienceOfOnePiece) {
  // 20 MB would earn 20 s more at the least pace allowed: silence must not draw on that.
  HeldOpenWriter writer;
  writer.write(QByteArray(20 * 1000 * 1000, 'x'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(readPipePaced(writer.ends[0], [] { return false; }), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, TransferPace::kPatience * 4);
}

TEST(PacedPipeTest, AClosedPipeEndsTheReadWithoutBeingTold) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "whole", 5), 5);
  ::close(ends[1]);
  EXPECT_EQ(readPipePaced(ends[0]), QByteArray("whole"));
}

}  // namespace
}  // namespace bm::qt
