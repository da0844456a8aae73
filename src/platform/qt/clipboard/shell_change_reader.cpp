#include "platform/qt/clipboard/shell_change_reader.h"

#include "platform/qt/clipboard/shell_pasteboard.h"

namespace bm::qt {

ShellChangeReader::ShellChangeReader(ShellClipboard& shell, ShellClipboard::Change change, ImageCodec& images)
    : MimePasteboard(images), shell_(shell), change_(std::move(change)) {
  countOthersChange();
}

std::int64_t ShellChangeReader::identityOfChange() {
  if (change_.types.isEmpty()) return 1;  // not 0, which stands for "never checked" in what is stored
  return digestOfChange(0);
}

QStringList ShellChangeReader::fetchFormats() {
  QStringList formats = change_.types;
  formats.removeAll(ShellPasteboard::kOwnOfferType);
  return formats;
}

std::optional<QByteArray> ShellChangeReader::fetch(const QString& mimeType, qsizetype limit) {
  auto read = shell_.read(change_, mimeType, limit);
  noteRead(read.changeGone, read.tooLarge, read.abandoned);
  return std::move(read.bytes);
}

}  // namespace bm::qt
