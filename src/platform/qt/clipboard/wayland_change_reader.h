#pragma once

#include <cstdint>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/wayland_clipboard.h"

namespace bm::qt {

// Another program's Wayland selection, read through a connection that only
// one thread uses at a time (the reader thread while it reads ahead). The
// selection is the one current when it first reads; it reads and keeps what
// it read, and writes nothing.
//
// Its count is a digest of the selection's types, and of the bytes of its
// first type and of its text (MimePasteboard::digestOfChange); 1 for no
// selection. The pasteboard that adopts it counts repeats.
class WaylandChangeReader : public MimePasteboard {
 public:
  WaylandChangeReader(WaylandClipboard& connection, ImageCodec& images);

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  bool publish() override { return false; }
  std::int64_t identityOfChange() override;

  // Before the first read: everything the compositor sent until then is in.
  void begin();

  WaylandClipboard& connection_;
  bool begun_ = false;
};

}  // namespace bm::qt
