#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "platform/qt/clipboard/transfer_pace.h"

namespace bm::qt {

// Moving one clipboard type's bytes through a pipe to or from another
// program, at TransferPace: a program that stalls or trickles is given up.

struct PacedRead {
  std::optional<QByteArray> bytes;  // nullopt: given up
  bool tooLarge = false;            // given up for passing the limit
};

// Everything the writer sends until it closes the pipe, or until `written`
// says it wrote all (for a writer whose end another copy keeps open); given
// up once more than `limit` bytes came. Closes `fd`.
PacedRead readPipePaced(int fd, qsizetype limit = TransferPace::kNoLimit, const std::function<bool()>& written = {});
// Writes `bytes` without ever blocking on a full pipe, and closes `fd`; a
// reader that stalls is left with what it has.
void writePipePaced(int fd, const QByteArray& bytes);

}  // namespace bm::qt
