#include "platform/qt/clipboard/wayland_pasteboard.h"

#include <QSocketNotifier>

#include "platform/qt/clipboard/offer_encoding.h"

namespace bm::qt {

WaylandPasteboard::WaylandPasteboard(std::unique_ptr<WaylandClipboard> wayland, ImageCodec& images)
    : MimePasteboard(images),
      wayland_(std::move(wayland)),
      events_(std::make_unique<QSocketNotifier>(wayland_->fileDescriptor(), QSocketNotifier::Read)) {
  countOthersChange();  // the selection found at launch
  QObject::connect(events_.get(), &QSocketNotifier::activated, [this] { takeChanges(); });
}

WaylandPasteboard::~WaylandPasteboard() = default;

std::int64_t WaylandPasteboard::identityOfChange() {
  if (!wayland_->hasSelection()) return 1;  // not 0, which stands for "never checked" in what is stored
  return digestCountingRepeats();
}

// Our own selection was counted when we published it. Once the compositor
// is gone nothing more comes, and its descriptor would wake us without end.
void WaylandPasteboard::takeChanges() {
  const bool changed = wayland_->dispatch();
  if (!wayland_->isConnected()) events_->setEnabled(false);
  if (!changed) return;
  forgetReads();
  if (wayland_->selectionIsOurs() && ownsClipboard()) return;
  setOwnsClipboard(false);
  countOthersChange();
  reportChange();
}

// Reads and offers handle the compositor's events too, which leaves the
// descriptor unreadable.
void WaylandPasteboard::takeChangesSoon() {
  if (wayland_->hasNewSelection())
    QMetaObject::invokeMethod(events_.get(), [this] { takeChanges(); }, Qt::QueuedConnection);
}

QStringList WaylandPasteboard::fetchFormats() {
  if (wayland_->selectionIsOurs()) return offeredTypes(offer());
  QStringList formats;
  for (const auto& type : wayland_->types()) formats.append(QString::fromStdString(type));
  return formats;
}

// A new selection meanwhile ends the reading of this one, and so do a read
// past the ceiling and a second read in it that the owner left unanswered.
std::optional<QByteArray> WaylandPasteboard::fetch(const QString& mimeType, qsizetype limit) {
  if (wayland_->selectionIsOurs()) return encodedOffer(offer(), mimeType);
  auto bytes = wayland_->read(mimeType.toStdString(), limit);
  if (wayland_->hasNewSelection())
    giveUpChange();
  else if (wayland_->lastReadTooLarge())
    noteTooLarge();
  else if (wayland_->lastReadAbandoned())
    noteSilence();
  takeChangesSoon();
  return bytes;
}

// The whole offer goes out as a new source at every write; other programs
// are served from a copy of it, as it was then.
bool WaylandPasteboard::publish() {
  QStringList types = offeredTypes(offer());
  std::vector<std::string> names;
  for (const QString& type : types) names.push_back(type.toStdString());
  const bool offered = wayland_->offer(names, [published = offer()](const std::string& type) {
    return encodedOffer(published, QString::fromStdString(type)).value_or(QByteArray());
  });
  takeChangesSoon();
  if (!offered) return false;
  forgetLastDigest();
  countPublishedOffer();
  return true;
}

}  // namespace bm::qt
