#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/shell_clipboard.h"
#include "platform/qt/clipboard/x11_clipboard.h"

class QClipboard;

namespace bm::qt {

// The clipboard of a GNOME Shell session, read through Brindlemux's shell
// extension (ShellClipboard), which sees every copy, Wayland programs' too.
// It is written through Qt's X11 clipboard on XWayland, which the shell
// hands on to Wayland programs. What this application publishes carries
// kOwnOfferType, so that the shell's notice of it is known for ours: its
// bytes are then given from memory, never asked of the shell, which would
// ask this very thread for them.
//
// Another program's change is read ahead, off the main thread, by a
// ShellChangeReader. The change count is the same as on Wayland: a digest of
// another program's change counting repeats; 1 for no owner; numbers below
// zero for this application's own changes. What the shell does on its own
// when a program quits (no owner, then the text it kept of it) is no change:
// that content was there before, and is recorded.
class ShellPasteboard : public MimePasteboard {
 public:
  static const QString kOwnOfferType;

  // `x11`, where there is one, tells whether a write took XWayland's clipboard.
  ShellPasteboard(ShellClipboard& shell, QClipboard& clipboard, ImageCodec& images,
                  std::unique_ptr<X11Clipboard> x11 = nullptr);
  ~ShellPasteboard() override;
  ShellPasteboard(const ShellPasteboard&) = delete;
  ShellPasteboard& operator=(const ShellPasteboard&) = delete;

  // The extension told a change, or greeted us anew.
  void takeChange();

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  bool publish() override;
  std::int64_t identityOfChange() override;
  bool showsOurOffer() const;
  std::shared_ptr<MimePasteboard> reader();

  ShellClipboard& shell_;
  QClipboard& clipboard_;
  std::unique_ptr<X11Clipboard> x11_;
};

}  // namespace bm::qt
