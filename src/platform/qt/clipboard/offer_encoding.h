#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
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
// An image as PNG, at the fastest compression: made while a program waits to paste it.
QByteArray pngOf(const QImage& image);

}  // namespace bm::qt
