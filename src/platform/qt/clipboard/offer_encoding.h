#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"

namespace bm::qt {

// This application's offer as bytes, where it serves them itself rather
// than through Qt: text in every UTF-8 flavour wl-copy offers, an image as
// PNG, file URLs as a text/uri-list, anything else as it was written.

// Every type the offer goes out as, each once, in the order offered.
QStringList offeredTypes(const MimePasteboard::Offer& offer);
// One type's bytes, from the first entry that goes out as it; nullopt when none does.
std::optional<QByteArray> encodedOffer(const MimePasteboard::Offer& offer, const QString& type);
// An image as PNG, without compression: made while a program waits to paste it.
QByteArray pngOf(const QImage& image);

// An offer as it was published, served to other programs from threads of
// their own: each entry's bytes are made once, when a type of it is first
// asked for, and kept while the offer is.
class ServedOffer {
 public:
  explicit ServedOffer(MimePasteboard::Offer offer) : offer_(std::move(offer)), types_(offeredTypes(offer_)) {}

  const QStringList& types() const { return types_; }
  // As encodedOffer; safe from any thread.
  std::optional<QByteArray> bytes(const QString& type) const;

 private:
  const MimePasteboard::Offer offer_;
  const QStringList types_;
  mutable std::mutex making_;
  mutable std::map<size_t, QByteArray> made_;  // by the entry's place in the offer
};

}  // namespace bm::qt
