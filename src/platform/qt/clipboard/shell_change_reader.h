#pragma once

#include <cstdint>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/shell_clipboard.h"

namespace bm::qt {

// One change the GNOME Shell extension told, read through the bus on any
// thread (the reader thread while it reads ahead). It reads and keeps what it
// read, and writes nothing.
//
// Its count is a digest of the change's types, and of the bytes of its first
// type and of its text (MimePasteboard::digestOfChange); 1 for no owner. The
// pasteboard that adopts it counts repeats.
class ShellChangeReader : public MimePasteboard {
 public:
  ShellChangeReader(ShellClipboard& shell, ShellClipboard::Change change, ImageCodec& images);

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  bool publish() override { return false; }
  std::int64_t identityOfChange() override;

  ShellClipboard& shell_;
  const ShellClipboard::Change change_;
};

}  // namespace bm::qt
