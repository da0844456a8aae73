#include "platform/qt/clipboard/paced_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>


namespace bm::qt {

namespace {

// How often a reader told by `written` looks whether the writer is done.
constexpr int kWrittenCheckMilliseconds = 5;

}  // namespace

PacedRead readPipePaced(int fd, qsizetype limit, const std::function<bool()>& written) {
  const TransferPace pace;
  QByteArray bytes;
  char buffer[64 * 1024];
  bool ended = false;
  // Set when a piece comes, not each time `written` is asked.
  auto deadline = pace.nextDeadline(0);
  while (!ended) {
    pollfd descriptor{fd, POLLIN, 0};
    const int left = TransferPace::millisecondsUntil(deadline);
    const int wait = written ? std::min(left, kWrittenCheckMilliseconds) : left;
    const int ready = ::poll(&descriptor, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      // Nothing left in the pipe of a writer done writing: the whole came.
      ended = written && written();
      if (ended || wait == left) break;
      continue;
    }
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ended = count == 0;
      break;
    }
    if (count > limit - bytes.size()) {
      ::close(fd);
      return {std::nullopt, true};
    }
    bytes.append(buffer, count);
    deadline = pace.nextDeadline(bytes.size());
  }
  ::close(fd);
  if (!ended) return {};
  return {std::move(bytes)};
}

void writePipePaced(int fd, const QByteArray& bytes) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const TransferPace pace;
  const char* next = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t count = ::write(fd, next, static_cast<size_t>(left));
    if (count > 0) {
      next += count;
      left -= count;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || errno != EAGAIN) break;
    pollfd descriptor{fd, POLLOUT, 0};
    if (::poll(&descriptor, 1, pace.millisecondsLeft(bytes.size() - left)) <= 0) break;
  }
  ::close(fd);
}

}  // namespace bm::qt
