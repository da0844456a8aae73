#pragma once

#include <QMetaObject>
#include <memory>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/x11_clipboard.h"
#include "platform/qt/clipboard/x11_offer_server.h"

class QClipboard;
class QMimeData;
class QSocketNotifier;

namespace bm::qt {

// The X11 clipboard. Where there is an X display, each change is seen as
// X11 reports it on a connection of our own, another program's copy is read
// ahead on a second one, off the main thread, by an X11ChangeReader, which
// gives up a stalled owner after a bounded wait, and this application's own
// offer is served on a third, off the main thread too (X11OfferServer), and
// read back from memory. Without one (Qt's offscreen platform), everything
// goes through QClipboard.
//
// The change count stands for the clipboard's owner and content, so that a
// relaunch with an unchanged clipboard finds the count it stored before:
// - another program's copy: as X11ChangeReader counts it;
// - this application's own changes: numbers below zero, from the clock at
//   launch, since its offer goes when it quits.
// clearContents and the writes after it are one change, as the count
// clearContents returns promises. Without X11, the count is counted from
// QClipboard's change signal, from the clock at launch.
class QtPasteboard : public MimePasteboard {
 public:
  // `x11` and `offers` may be null: then QClipboard is all there is.
  QtPasteboard(QClipboard& clipboard, ImageCodec& images, std::unique_ptr<X11Clipboard> x11 = nullptr,
               std::shared_ptr<X11OfferServer> offers = nullptr);
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  // While idle (another pasteboard serves the desktop), another program's
  // change is noted, not read; it is read ahead once this is in use again.
  void setIdle(bool idle);

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  std::optional<Image> heldImage() override;
  bool publish() override;

  const QMimeData* current() const;
  std::optional<QByteArray> readThroughQt(const QString& mimeType);
  // Whether another program owns the clipboard, as X11 last told us.
  bool othersOwnX11Clipboard() const;
  bool stillOurs();
  void takeX11Changes();
  void takeX11ChangesSoon();
  std::shared_ptr<MimePasteboard> readerOf(const X11Clipboard::Change& change);
  std::int64_t identityOfChange() override;

  QClipboard& clipboard_;
  std::unique_ptr<X11Clipboard> x11_;       // reports of changes, questions of ownership
  std::unique_ptr<X11Clipboard> x11Reads_;  // other programs' copies, by one thread at a time
  std::shared_ptr<X11OfferServer> x11Offers_;  // ours, and GNOME's ShellPasteboard's
  std::unique_ptr<QSocketNotifier> x11Events_;
  X11Clipboard::Change x11Change_;  // the change the count stands for, on X11
  std::optional<X11Clipboard::Change> unread_;  // another program's, seen while idle
  bool idle_ = false;
  bool publishing_ = false;
  QMetaObject::Connection changed_;
};

// An offer as one QMimeData, which Qt serves on X11 under its own targets
// too: text also as UTF8_STRING and the like, an image in every format it writes.
std::unique_ptr<QMimeData> mimeDataOf(const MimePasteboard::Offer& offer);

}  // namespace bm::qt
