#pragma once

#include <cstdint>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/x11_clipboard.h"

namespace bm::qt {

// One change another program made to the X11 clipboard, read through a
// connection that only one thread uses at a time (the reader thread while it
// reads ahead). It reads and keeps what it read; it writes nothing.
//
// Its count stands for the owner and content, so that a relaunch with an
// unchanged clipboard finds the count it stored before: the owner's window
// and ownership timestamp, where the owner lists TIMESTAMP and answers it as
// an INTEGER; else a digest of its window and the offered types and bytes
// (MimePasteboard::digestOfChange), so that the same window copying the same
// bytes again is no change; 1 for no owner.
class X11ChangeReader : public MimePasteboard {
 public:
  X11ChangeReader(X11Clipboard& connection, X11Clipboard::Change change, ImageCodec& images);

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  bool publish() override { return false; }
  std::int64_t identityOfChange() override;

  // Before the first request: changes reported before this one's are
  // passed over; an owner other than this change's gives it up.
  void begin();
  // After each request: MimePasteboard::noteRead, as this connection tells.
  void noteRequest();

  X11Clipboard& connection_;
  X11Clipboard::Change change_;
  bool begun_ = false;
};

}  // namespace bm::qt
