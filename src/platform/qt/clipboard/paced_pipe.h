#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

namespace bm::qt {

// Moving one clipboard type's bytes through a pipe to or from another
// program, at TransferPace: a program that stalls or trickles is given up.

// Everything the writer sends until it closes the pipe, or until `written`
// says it wrote all (for a writer whose end another copy keeps open); nullopt
// when it was given up. Closes `fd`.
std::optional<QByteArray> readPipePaced(int fd, const std::function<bool()>& written = {});
// Writes `bytes` without ever blocking on a full pipe, and closes `fd`; a
// reader that stalls is left with what it has.
void writePipePaced(int fd, const QByteArray& bytes);

}  // namespace bm::qt
