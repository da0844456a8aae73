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
QByteArray pngOf(const QImage& image) {
  constexpr int kFastestDeflate = 80;  // level 1
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "PNG");
  writer.setQuality(kFastestDeflate);
  writer.write(image);
  return png;
}

std::optional<QByteArray> encodedOffer(const MimePasteboard::Offer& offer, const QString& type) {
  for (const auto& [mimeType, value] : offer)
    if (typesOf(mimeType, value).contains(type)) return encoded(value);
  return std::nullopt;
}

}  // namespace bm::qt
