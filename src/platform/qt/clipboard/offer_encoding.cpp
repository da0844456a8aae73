#include "platform/qt/clipboard/offer_encoding.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QUrl>

namespace bm::qt {
namespace {

// What programs ask for plain text by, as wl-copy offers it: all UTF-8.
const QStringList kTextFlavours = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

// The MIME types one entry of the offer goes out as.
QStringList typesOf(const QString& mimeType, const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QString>()) return kTextFlavours;
  if (value.metaType() == QMetaType::fromType<QImage>()) return {"image/png"};
  return {mimeType};
}

QByteArray encoded(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QString>()) return value.toString().toUtf8();
  if (value.metaType() == QMetaType::fromType<QImage>()) return pngOf(qvariant_cast<QImage>(value));
  if (value.metaType() == QMetaType::fromType<QList<QUrl>>()) {
    QByteArray list;
    for (const QUrl& url : value.value<QList<QUrl>>()) list += url.toEncoded() + "\r\n";
    return list;
  }
  return value.toByteArray();
}

}  // namespace

QStringList offeredTypes(const MimePasteboard::Offer& offer) {
  QStringList types;
  for (const auto& [mimeType, value] : offer)
    for (const QString& type : typesOf(mimeType, value))
      if (!types.contains(type)) types.append(type);
  return types;
}

// Qt's PNG writer takes its zlib level from the quality: (100 - quality) * 9 / 91.
// Stored, not deflated: a 1920x1080 photo's PNG comes out a quarter larger,
// in well under half the time, and it only crosses to a program on this machine.
QByteArray pngOf(const QImage& image) {
  constexpr int kStored = 100;  // level 0
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "PNG");
  writer.setQuality(kStored);
  writer.write(image);
  return png;
}

namespace {

std::optional<size_t> entryFor(const MimePasteboard::Offer& offer, const QString& type) {
  for (size_t i = 0; i < offer.size(); ++i)
    if (typesOf(offer[i].first, offer[i].second).contains(type)) return i;
  return std::nullopt;
}

}  // namespace

std::optional<QByteArray> encodedOffer(const MimePasteboard::Offer& offer, const QString& type) {
  const auto entry = entryFor(offer, type);
  if (!entry) return std::nullopt;
  return encoded(offer[*entry].second);
}

// Two programs asking at once for an image wait for one PNG, not two.
std::optional<QByteArray> ServedOffer::bytes(const QString& type) const {
  const auto entry = entryFor(offer_, type);
  if (!entry) return std::nullopt;
  const std::lock_guard lock(making_);
  auto [made, isNew] = made_.try_emplace(*entry);
  if (isNew) made->second = encoded(offer_[*entry].second);
  return made->second;
}

}  // namespace bm::qt
