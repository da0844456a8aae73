#include "platform/qt/clipboard/shell_pasteboard.h"

#include <QClipboard>
#include <QMimeData>

#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/qt_pasteboard.h"

namespace bm::qt {

const QString ShellPasteboard::kOwnOfferType = QStringLiteral("application/x-brindlemux-offer");

ShellPasteboard::ShellPasteboard(ShellClipboard& shell, QClipboard& clipboard, ImageCodec& images,
                                 std::unique_ptr<X11Clipboard> x11)
    : MimePasteboard(images), shell_(shell), clipboard_(clipboard), x11_(std::move(x11)) {
  countOthersChange();  // the clipboard found at launch
}

bool ShellPasteboard::showsOurOffer() const { return shell_.types().contains(kOwnOfferType); }

// Our own offer was counted when we published it.
void ShellPasteboard::takeChange() {
  forgetReads();
  if (showsOurOffer() && ownsClipboard()) return;
  if (shell_.madeByShell()) return;
  setOwnsClipboard(false);
  countOthersChange();
  reportChange();
}

std::int64_t ShellPasteboard::identityOfChange() {
  if (shell_.types().isEmpty()) return 1;  // not 0, which stands for "never checked" in what is stored
  return digestCountingRepeats();
}

// Until the shell tells of our offer, it still shows the change before.
QStringList ShellPasteboard::fetchFormats() {
  if (ownsClipboard() || showsOurOffer()) return offeredTypes(offer());
  QStringList formats = shell_.types();
  formats.removeAll(kOwnOfferType);
  return formats;
}

// A new change meanwhile ends the reading of this one, and so do a read past
// the ceiling and a second read in it that the shell left unanswered.
std::optional<QByteArray> ShellPasteboard::fetch(const QString& mimeType, qsizetype limit) {
  if (ownsClipboard() || showsOurOffer()) return encodedOffer(offer(), mimeType);
  auto bytes = shell_.read(mimeType, limit);
  if (shell_.lastReadFoundChangeGone())
    giveUpChange();
  else if (shell_.lastReadTooLarge())
    noteTooLarge();
  else if (shell_.lastReadAbandoned())
    noteSilence();
  return bytes;
}

bool ShellPasteboard::publish() {
  auto data = mimeDataOf(offer());
  data->setData(kOwnOfferType, QByteArray());
  clipboard_.setMimeData(data.release(), QClipboard::Clipboard);  // takes ownership
  // Qt may not have heard yet that another program took the clipboard, and
  // X11 ignores a claim dated before that program's: ask the server.
  if (x11_ ? !x11_->isOurs(x11_->owner()) : !clipboard_.ownsClipboard()) return false;
  forgetLastDigest();
  countPublishedOffer();
  return true;
}

}  // namespace bm::qt
