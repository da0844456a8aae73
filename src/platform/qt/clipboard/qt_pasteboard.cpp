#include "platform/qt/clipboard/qt_pasteboard.h"

#include <QClipboard>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QSocketNotifier>
#include <QUrl>

#include "platform/qt/clipboard/mime_types.h"
#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/x11_change_reader.h"
#include "shared/qt_image_codec.h"

namespace bm::qt {

QtPasteboard::QtPasteboard(QClipboard& clipboard, ImageCodec& images, std::unique_ptr<X11Clipboard> x11,
                           std::shared_ptr<X11OfferServer> offers)
    : MimePasteboard(images),
      clipboard_(clipboard),
      x11_(std::move(x11)),
      x11Reads_(x11_ ? x11_->connectAnother() : nullptr),
      x11Offers_(std::move(offers)) {
  if (x11_ && (!x11Reads_ || !x11Offers_)) x11_.reset();  // QClipboard alone, as without X11
  if (x11_) {
    x11_->countAsOurs(x11Offers_->window());
    const xcb_window_t owner = x11_->owner();
    x11Change_ = {owner, XCB_CURRENT_TIME, x11_->isOurs(owner)};
    readAhead(readerOf(x11Change_), /*onThread=*/false);
    x11Events_ = std::make_unique<QSocketNotifier>(x11_->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(x11Events_.get(), &QSocketNotifier::activated, [this] { takeX11Changes(); });
    takeX11ChangesSoon();
    return;
  }
  changed_ = QObject::connect(&clipboard_, &QClipboard::changed, [this](QClipboard::Mode mode) {
    if (mode != QClipboard::Clipboard) return;
    forgetReads();
    if (publishing_) return;
    setOwnsClipboard(false);
    countByOrder();
    reportChange();
  });
}

// The clipboard outlives this object; its signal must not reach a dead one.
// A read-ahead uses the reading connection.
QtPasteboard::~QtPasteboard() {
  QObject::disconnect(changed_);
  stopReadingAhead();
}

const QMimeData* QtPasteboard::current() const { return clipboard_.mimeData(QClipboard::Clipboard); }

bool QtPasteboard::othersOwnX11Clipboard() const { return x11_ && !x11Change_.ours; }

// Another program's change is counted by its reader (X11ChangeReader).
std::int64_t QtPasteboard::identityOfChange() { return 1; }

// Reports of our own writes were counted as they happened. Another owner's
// report can come after a write of ours that replaced it: the report of that
// write, which follows, brings our offer back as a change of its own.
void QtPasteboard::takeX11Changes() {
  std::optional<X11Clipboard::Change> others;  // the last change, if another program's
  bool changed = false;
  for (const auto& change : x11_->takeChanges()) {
    if (change.ours && x11Change_.ours) continue;
    x11Change_ = change;
    changed = true;
    if (change.ours) {
      forgetReads();
      countByOrder();
      setOwnsClipboard(true);  // Qt serves the offer it was last given
      others.reset();
    } else {
      setOwnsClipboard(false);
      others = change;
    }
  }
  if (others && idle_) {
    unread_ = others;
  } else if (others) {
    readAhead(readerOf(*others), /*onThread=*/true);
  } else if (changed) {
    unread_.reset();
    reportChange();
  }
}

void QtPasteboard::setIdle(bool idle) {
  idle_ = idle;
  if (!idle && unread_) readAhead(readerOf(*std::exchange(unread_, std::nullopt)), /*onThread=*/true);
}

std::shared_ptr<MimePasteboard> QtPasteboard::readerOf(const X11Clipboard::Change& change) {
  return std::make_shared<X11ChangeReader>(*x11Reads_, change, images());
}

// Replies can bring change reports along without the connection showing
// them as readable.
void QtPasteboard::takeX11ChangesSoon() {
  if (x11_ && x11_->hasChanges())
    QMetaObject::invokeMethod(x11Events_.get(), [this] { takeX11Changes(); }, Qt::QueuedConnection);
}

// Another program's change on X11 is read by its reader alone, off this thread.
QStringList QtPasteboard::fetchFormats() {
  if (!x11_) {
    const QMimeData* data = current();
    return data ? data->formats() : QStringList();
  }
  const auto served = x11Offers_->offer();
  if (othersOwnX11Clipboard() || !served || !stillOurs()) return {};
  return served->types();
}

// Our own offer is in memory: no ceiling applies to it.
std::optional<QByteArray> QtPasteboard::fetch(const QString& mimeType, qsizetype) {
  if (!x11_) return readThroughQt(mimeType);
  const auto served = x11Offers_->offer();
  if (othersOwnX11Clipboard() || !served || !stillOurs()) return std::nullopt;
  return served->bytes(mimeType);
}

// Our offer is read back only while X11 still names us the owner.
bool QtPasteboard::stillOurs() {
  if (!x11_ || x11_->isOurs(x11_->owner())) return true;
  giveUpChange();
  takeX11ChangesSoon();
  return false;
}

std::optional<QByteArray> QtPasteboard::readThroughQt(const QString& mimeType) {
  const QMimeData* data = current();
  QByteArray read = data ? data->data(mimeType) : QByteArray();
  if (read.isEmpty() && (!data || data->formats().isEmpty())) {
    giveUpChange();  // its owner is gone
    return std::nullopt;
  }
  return read;
}

// Qt's synthetic image type, listed without an encoded one: an image this
// process holds.
std::optional<Image> QtPasteboard::heldImage() {
  if (x11_) return std::nullopt;  // our offer lists its encoded image types
  const QMimeData* data = current();
  const QImage image = data ? qvariant_cast<QImage>(data->imageData()) : QImage();
  if (image.isNull()) return std::nullopt;
  return fromQImage(image);
}

namespace {

// Qt makes an image's PNG itself when a program asks for it, each time and
// at its slowest compression; this makes it once, fast.
class OfferMimeData : public QMimeData {
 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType != QLatin1String("image/png") || !hasImage()) return QMimeData::retrieveData(mimeType, type);
    if (png_.isEmpty()) png_ = pngOf(qvariant_cast<QImage>(imageData()));
    return png_;
  }

 private:
  mutable QByteArray png_;
};

}  // namespace

std::unique_ptr<QMimeData> mimeDataOf(const MimePasteboard::Offer& offer) {
  auto data = std::make_unique<OfferMimeData>();
  for (const auto& [mimeType, value] : offer) {
    if (value.metaType() == QMetaType::fromType<QString>()) {
      // Qt's X11 text targets, and the explicit UTF-8 flavour browsers ask for first.
      data->setText(value.toString());
      data->setData(mimeTypeFor(kPasteboardTypeString), value.toString().toUtf8());
    } else if (value.metaType() == QMetaType::fromType<QImage>()) {
      data->setImageData(value);
    } else if (value.metaType() == QMetaType::fromType<QList<QUrl>>()) {
      data->setUrls(value.value<QList<QUrl>>());
    } else {
      data->setData(mimeType, value.toByteArray());
    }
  }
  return data;
}

// Every write publishes the whole offer again, in the order offered, so
// other applications always see all of it. Our own publishing is counted
// here, so that the writes after clearContents belong to its change, unless
// someone else replaced the offer meanwhile. False when the clipboard did
// not become ours.
bool QtPasteboard::publish() {
  if (x11_) {
    if (!x11Offers_->claim(std::make_shared<const ServedOffer>(offer()))) return false;
    x11Change_ = {XCB_NONE, XCB_CURRENT_TIME, true};
  } else {
    publishing_ = true;
    clipboard_.setMimeData(mimeDataOf(offer()).release(), QClipboard::Clipboard);  // takes ownership
    publishing_ = false;
  }
  countPublishedOffer();
  return true;
}

}  // namespace bm::qt
