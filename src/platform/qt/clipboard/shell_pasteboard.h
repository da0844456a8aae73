#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/shell_clipboard.h"
#include "platform/qt/clipboard/x11_clipboard.h"
#include "platform/qt/clipboard/x11_offer_server.h"

class QClipboard;

namespace bm::qt {

// The clipboard of a GNOME Shell session, read through Brindlemux's shell
// extension (ShellClipboard), which sees every copy, Wayland programs' too.
// It is written to XWayland's X11 clipboard, which the shell hands on to
// Wayland programs: served off the main thread by an X11OfferServer where
// there is one, else through Qt. What this application publishes carries
// kOwnOfferType, so that the shell's notice of it is known for ours: its
// bytes are then given from memory, never asked of the shell, which would
// ask this application for them.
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

  // `x11`, where there is one, tells whether a write took XWayland's
  // clipboard, and `offers` serves what we write there.
  ShellPasteboard(ShellClipboard& shell, QClipboard& clipboard, ImageCodec& images,
                  std::unique_ptr<X11Clipboard> x11 = nullptr, std::shared_ptr<X11OfferServer> offers = nullptr);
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
  std::shared_ptr<X11OfferServer> offers_;
};

}  // namespace bm::qt
