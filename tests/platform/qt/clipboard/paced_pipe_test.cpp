#include "platform/qt/clipboard/paced_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

TEST(PacedPipeTest, AClosedPipeEndsTheReadWithoutBeingTold) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "whole", 5), 5);
  ::close(ends[1]);
  EXPECT_EQ(readPipePaced(ends[0]), QByteArray("whole"));
}

}  // namespace
}  // namespace bm::qt
