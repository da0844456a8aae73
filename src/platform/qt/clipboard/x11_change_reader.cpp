#include "platform/qt/clipboard/x11_change_reader.h"

namespace bm::qt {

X11ChangeReader::X11ChangeReader(X11Clipboard& connection, X11Clipboard::Change change, ImageCodec& images)
    : MimePasteboard(images), connection_(connection), change_(change) {
  countOthersChange();
}

// The owner query is a round trip: every report sent before its answer is in
// by then, and is passed over.
void X11ChangeReader::begin() {
  if (std::exchange(begun_, true)) return;
  const xcb_window_t owner = connection_.owner();
  connection_.takeChanges();
  if (owner != change_.owner) giveUpChange();
}

// The ownership timestamp is the notification's while we run and the owner's
// own answer at launch, when no notification comes; it is asked only of
// owners that list it, since simple ones answer any target with their data.
std::int64_t X11ChangeReader::identityOfChange() {
  begin();
  if (change_.owner == XCB_NONE) return 1;  // not 0, which stands for "never checked" in what is stored
  const bool notified = change_.timestamp != XCB_CURRENT_TIME;
  const auto identity = [&](xcb_timestamp_t time) {
    return static_cast<std::int64_t>(change_.owner) << 32 | time;  // windows have 29 bits
  };
  if (formats().contains("TIMESTAMP")) {
    const auto timestamp = connection_.ownershipTimestamp();
    noteRequest();
    if (timestamp) return identity(notified ? change_.timestamp : *timestamp);
    if (notified && connection_.lastReadAbandoned()) return identity(change_.timestamp);  // as if it had answered
  }
  return digestOfChange(change_.owner);
}

QStringList X11ChangeReader::fetchFormats() {
  begin();
  QStringList formats;
  if (change_.owner == XCB_NONE) return formats;
  const auto targets = connection_.targets();
  noteRequest();
  for (const auto& target : targets.value_or(std::vector<std::string>{})) formats.append(QString::fromLatin1(target));
  return formats;
}

std::optional<QByteArray> X11ChangeReader::fetch(const QString& mimeType, qsizetype limit) {
  begin();
  auto bytes = connection_.read(mimeType.toLatin1().toStdString(), limit);
  noteRequest();
  return bytes;
}

void X11ChangeReader::noteRequest() {
  noteRead(connection_.hasChanges(), connection_.lastReadTooLarge(), connection_.lastReadAbandoned());
}

}  // namespace bm::qt
