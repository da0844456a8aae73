#include "platform/qt/clipboard/shell_pasteboard.h"

#include <QClipboard>
#include <QMimeData>

#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/qt_pasteboard.h"
#include "platform/qt/clipboard/shell_change_reader.h"

namespace bm::qt {

const QString ShellPasteboard::kOwnOfferType = QStringLiteral("application/x-brindlemux-offer");

ShellPasteboard::ShellPasteboard(ShellClipboard& shell, QClipboard& clipboard, ImageCodec& images,
                                 std::unique_ptr<X11Clipboard> x11, std::shared_ptr<X11OfferServer> offers)
    : MimePasteboard(images), shell_(shell), clipboard_(clipboard), x11_(std::move(x11)), offers_(std::move(offers)) {
  if (!x11_) offers_.reset();
  if (offers_) x11_->countAsOurs(offers_->window());
  countRepeatsOfReadAhead();
  readAhead(reader(), /*onThread=*/false);  // the clipboard found at launch
}

// A read-ahead uses the shell.
ShellPasteboard::~ShellPasteboard() { stopReadingAhead(); }

std::shared_ptr<MimePasteboard> ShellPasteboard::reader() {
  return std::make_shared<ShellChangeReader>(shell_, shell_.change(), images());
}

bool ShellPasteboard::showsOurOffer() const { return shell_.types().contains(kOwnOfferType); }

// Our own offer was counted when we published it.
void ShellPasteboard::takeChange() {
  if (showsOurOffer() && ownsClipboard()) return;
  if (shell_.madeByShell()) return;
  readAhead(reader(), /*onThread=*/true);
}

// Another program's change is counted by its reader.
std::int64_t ShellPasteboard::identityOfChange() { return 1; }

// Until the shell tells of our offer, it still shows the change before.
QStringList ShellPasteboard::fetchFormats() {
  if (ownsClipboard() || showsOurOffer()) return offeredTypes(offer());
  return {};
}

// Another program's change is read by its reader alone, off this thread.
std::optional<QByteArray> ShellPasteboard::fetch(const QString& mimeType, qsizetype) {
  if (ownsClipboard() || showsOurOffer()) return encodedOffer(offer(), mimeType);
  return std::nullopt;
}

bool ShellPasteboard::publish() {
  auto marked = offer();
  marked.emplace_back(kOwnOfferType, QByteArray());
  if (offers_) {
    if (!offers_->claim(std::make_shared<const ServedOffer>(std::move(marked)))) return false;
  } else {
    clipboard_.setMimeData(mimeDataOf(marked).release(), QClipboard::Clipboard);  // takes ownership
    // Qt may not have heard yet that another program took the clipboard, and
    // X11 ignores a claim dated before that program's: ask the server.
    if (x11_ ? !x11_->isOurs(x11_->owner()) : !clipboard_.ownsClipboard()) return false;
  }
  forgetLastDigest();
  countPublishedOffer();
  return true;
}

}  // namespace bm::qt
