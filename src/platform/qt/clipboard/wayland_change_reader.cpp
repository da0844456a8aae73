#include "platform/qt/clipboard/wayland_change_reader.h"

#include <utility>

namespace bm::qt {

WaylandChangeReader::WaylandChangeReader(WaylandClipboard& connection, ImageCodec& images)
    : MimePasteboard(images), connection_(connection) {
  countOthersChange();
}

void WaylandChangeReader::begin() {
  if (!std::exchange(begun_, true)) connection_.catchUp();
}

std::int64_t WaylandChangeReader::identityOfChange() {
  begin();
  if (!connection_.hasSelection()) return 1;  // not 0, which stands for "never checked" in what is stored
  return digestOfChange(0);
}

QStringList WaylandChangeReader::fetchFormats() {
  begin();
  QStringList formats;
  for (const auto& type : connection_.types()) formats.append(QString::fromStdString(type));
  return formats;
}

std::optional<QByteArray> WaylandChangeReader::fetch(const QString& mimeType, qsizetype limit) {
  begin();
  auto bytes = connection_.read(mimeType.toStdString(), limit);
  noteRead(connection_.hasNewSelection(), connection_.lastReadTooLarge(), connection_.lastReadAbandoned());
  return bytes;
}

}  // namespace bm::qt
