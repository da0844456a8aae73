#include "platform/qt/clipboard/wayland_pasteboard.h"

#include <QSocketNotifier>

#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/wayland_change_reader.h"

namespace bm::qt {

WaylandPasteboard::WaylandPasteboard(std::unique_ptr<WaylandClipboard> wayland,
                                     std::unique_ptr<WaylandClipboard> reads, ImageCodec& images)
    : MimePasteboard(images),
      wayland_(std::move(wayland)),
      reads_(std::move(reads)),
      events_(std::make_unique<QSocketNotifier>(wayland_->fileDescriptor(), QSocketNotifier::Read)) {
  countRepeatsOfReadAhead();
  readAhead(reader(), /*onThread=*/false);  // the selection found at launch
  QObject::connect(events_.get(), &QSocketNotifier::activated, [this] { takeChanges(); });
}

// A read-ahead uses the reading connection.
WaylandPasteboard::~WaylandPasteboard() { stopReadingAhead(); }

std::shared_ptr<MimePasteboard> WaylandPasteboard::reader() {
  return std::make_shared<WaylandChangeReader>(*reads_, images());
}

// Another program's selection is counted by its reader.
std::int64_t WaylandPasteboard::identityOfChange() { return 1; }

// Our own selection was counted when we published it. Once the compositor
// is gone nothing more comes, and its descriptor would wake us without end.
void WaylandPasteboard::takeChanges() {
  const bool changed = wayland_->dispatch();
  if (!wayland_->isConnected()) events_->setEnabled(false);
  if (!changed) return;
  if (wayland_->selectionIsOurs() && ownsClipboard()) {
    // Our selections reach the reading connection too; nothing else reads it meanwhile.
    if (!readingAhead()) reads_->dispatch();
    return;
  }
  readAhead(reader(), /*onThread=*/true);
}

// Reads and offers handle the compositor's events too, which leaves the
// descriptor unreadable.
void WaylandPasteboard::takeChangesSoon() {
  if (wayland_->hasNewSelection())
    QMetaObject::invokeMethod(events_.get(), [this] { takeChanges(); }, Qt::QueuedConnection);
}

// Another program's selection is read by its reader alone, off this thread.
QStringList WaylandPasteboard::fetchFormats() {
  return wayland_->selectionIsOurs() ? offeredTypes(offer()) : QStringList();
}

std::optional<QByteArray> WaylandPasteboard::fetch(const QString& mimeType, qsizetype) {
  if (wayland_->selectionIsOurs()) return encodedOffer(offer(), mimeType);
  return std::nullopt;
}

// The whole offer goes out as a new source at every write; other programs
// are served from a copy of it, as it was then.
bool WaylandPasteboard::publish() {
  auto published = std::make_shared<const ServedOffer>(offer());
  std::vector<std::string> names;
  for (const QString& type : published->types()) names.push_back(type.toStdString());
  const bool offered = wayland_->offer(names, [published](const std::string& type) {
    return published->bytes(QString::fromStdString(type)).value_or(QByteArray());
  });
  takeChangesSoon();
  if (!offered) return false;
  forgetLastDigest();
  countPublishedOffer();
  return true;
}

}  // namespace bm::qt
