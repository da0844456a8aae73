#include "platform/qt/clipboard/mime_pasteboard.h"

#include <malloc.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/qt/clipboard/capture_reads.h"
#include "platform/qt/clipboard/mime_types.h"
#include "shared/qt_image_codec.h"
#include "shared/utf8.h"

namespace bm::qt {

QByteArray toQByteArray(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes toBytes(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

MimePasteboard::MimePasteboard(ImageCodec& images)
    : images_(images),
      sequence_(-QDateTime::currentMSecsSinceEpoch() * 1000),
      changeCount_(sequence_) {}

MimePasteboard::~MimePasteboard() { stopReadingAhead(); }

// The change found at launch is read when capture asks, under this ceiling.
void MimePasteboard::setCopyCeiling(CopyCeiling ceiling) {
  ceiling_ = std::move(ceiling);
  if (changeReader_) changeReader_->setCopyCeiling(ceiling_);
}

void MimePasteboard::forgetReads() {
  reads_ = {};
  changeReader_.reset();
  waitingReader_.reset();
  captureDue_ = false;
  ++readAheadGeneration_;
}

// The change before stays, with what was read of it, until this one is in:
// a capture of it still to come finds it whole.
void MimePasteboard::readAhead(std::shared_ptr<MimePasteboard> reader, bool onThread) {
  reads_ = {};
  if (!onThread) {
    // Counted when the count is first asked for, under the ceiling set by then.
    changeReader_ = std::move(reader);
    countKnown_ = false;
    countAskedSinceAdoption_ = true;
    captureDue_ = true;
    ownsClipboard_ = false;
  } else if (readAheadThread_.joinable() || captureDue_) {
    waitingReader_ = std::move(reader);
  } else {
    startReadAhead(std::move(reader));
  }
}

// Readers, which may end on the thread, never make one: a QObject ends on its own thread.
QObject* MimePasteboard::mainThread() {
  if (!mainThread_) mainThread_ = std::make_unique<QObject>();
  return mainThread_.get();
}

void MimePasteboard::startReadAhead(std::shared_ptr<MimePasteboard> reader) {
  reader->setCopyCeiling({ceiling_.bytes, {}});  // said here, once adopted
  auto read = [this, reader, generation = readAheadGeneration_, note = crashNote_, home = mainThread()] {
    const std::int64_t count = reader->changeCount();
    if (note) note->arm(count);
    readAsCaptureWill(*reader);
    if (note) note->disarm();
    QMetaObject::invokeMethod(
        home, [this, reader, generation, count] { readAheadDone(reader, generation, count); },
        Qt::QueuedConnection);
  };
  try {
    readAheadThread_ = std::thread(read);
  } catch (const std::system_error&) {
    read();  // no thread to be had (the process at its limit): read here, as at launch
  }
}

void MimePasteboard::readAheadDone(std::shared_ptr<MimePasteboard> reader, unsigned generation, std::int64_t count) {
  if (readAheadThread_.joinable()) readAheadThread_.join();
  if (generation == readAheadGeneration_) adopt(std::move(reader), count);
  startWaitingReader();
}

// Once the core has counted (and so captured) the change adopted last.
void MimePasteboard::startWaitingReader() {
  if (waitingReader_ && !readingAhead() && !captureDue_) startReadAhead(std::exchange(waitingReader_, nullptr));
}

void MimePasteboard::adopt(std::shared_ptr<MimePasteboard> reader, std::int64_t count) {
  changeReader_ = std::move(reader);
  changeCount_ = countOfReader(count);
  countAskedSinceAdoption_ = false;
  captureDue_ = true;
  countKnown_ = true;
  ownsClipboard_ = false;
  if (changeReader_->reads_.tooLarge && ceiling_.passed) ceiling_.passed();
  reportChange();
}

std::int64_t MimePasteboard::countOfReader(std::int64_t count) {
  return countsRepeats_ && count != 1 ? countingRepeats(count) : count;  // 1: nothing on offer
}

void MimePasteboard::stopReadingAhead() {
  waitingReader_.reset();
  if (readAheadThread_.joinable()) readAheadThread_.join();
}

// A change read ahead keeps what capture read of it until the count is asked
// again, which is never within a capture: only its entry holds it then.
std::int64_t MimePasteboard::changeCount() {
  if (changeReader_ && std::exchange(countAskedSinceAdoption_, true)) changeReader_->letGoOfBytes();
  // The capture that follows this ask ends before the event loop runs again.
  if (std::exchange(captureDue_, false) && waitingReader_)
    QMetaObject::invokeMethod(mainThread(), [this] { startWaitingReader(); }, Qt::QueuedConnection);
  if (!countKnown_) {
    countKnown_ = true;
    changeCount_ = changeReader_ ? countOfReader(changeReader_->changeCount()) : identityOfChange();
  }
  return changeCount_;
}

void MimePasteboard::countByOrder() {
  changeCount_ = --sequence_;
  countKnown_ = true;
}

void MimePasteboard::countPublishedOffer() {
  if (ownsClipboard_) return;
  countByOrder();
  ownsClipboard_ = true;
  reportChange();
}

QStringList MimePasteboard::formats() {
  if (!reads_.formats) {
    QStringList fetched = reads_.givenUp ? QStringList() : askWithSecondChance([this] { return fetchFormats(); });
    reads_.formats = reads_.givenUp ? QStringList() : std::move(fetched);  // given up while fetching
  }
  return *reads_.formats;
}

std::optional<QByteArray> MimePasteboard::read(const QString& mimeType) {
  if (const auto known = reads_.bytes.find(mimeType); known != reads_.bytes.end()) return known->second;
  std::optional<QByteArray> bytes;
  if (!reads_.givenUp && formats().contains(mimeType))
    bytes = askWithSecondChance([&] { return fetch(mimeType, ceiling_.bytes - reads_.bytesRead); });
  if (reads_.givenUp) bytes.reset();
  if (bytes) {
    bytes->squeeze();  // read in pieces, it may hold room for half as much again
    reads_.bytesRead += bytes->size();
  }
  reads_.bytes.emplace(mimeType, bytes);
  return bytes;
}

void MimePasteboard::giveUpChange() {
  reads_.givenUp = true;
  reads_.formats = QStringList();
}

void MimePasteboard::noteSilence() {
  if (++reads_.silences >= 2) giveUpChange();
}

// What was read of it goes at once, and the heap is handed back to the
// system: a giant copy must not leave the process that much larger.
// The reader thread's heap keeps what it freed: handed back too.
void MimePasteboard::letGoOfBytes() {
  if (reads_.bytes.empty() && !reads_.tiff) return;
  reads_.bytes.clear();
  reads_.tiff.reset();
  reads_.bytesRead = 0;
  ::malloc_trim(0);
}

void MimePasteboard::noteRead(bool changeCame, bool tooLarge, bool abandoned) {
  if (changeCame)
    giveUpChange();
  else if (tooLarge)
    noteTooLarge();
  else if (abandoned)
    noteSilence();
}

void MimePasteboard::noteTooLarge() {
  if (reads_.givenUp) return;
  giveUpChange();
  reads_.tooLarge = true;
  reads_.bytes.clear();
  reads_.tiff.reset();
  ::malloc_trim(0);
  if (ceiling_.passed) ceiling_.passed();
}

// Every type's name, but the bytes of two only: the first type, which owners
// give their own form of the copy, and the text. Reading every type would
// ask the owner for each text flavour and each image conversion it offers,
// which come from the same copy.
std::int64_t MimePasteboard::digestOfChange(std::int64_t salt) {
  QCryptographicHash digest(QCryptographicHash::Sha1);
  const auto addNumber = [&](std::int64_t number) {
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(&number), sizeof number));
  };
  const auto addBytes = [&](const QString& format) {
    const auto bytes = read(format);
    addNumber(bytes ? bytes->size() : -1);
    if (bytes) digest.addData(*bytes);
  };
  addNumber(salt);
  QStringList content;
  for (const QString& format : formats())
    if (!isProtocolTarget(format)) content.append(format);
  for (const QString& format : content) {
    const QByteArray name = format.toLatin1();
    addNumber(name.size());
    digest.addData(name);
  }
  if (!content.isEmpty()) addBytes(content.front());
  if (const QStringList text = textFlavoursByPreference(content); !text.isEmpty()) addBytes(text.front());
  std::uint64_t value = 0;
  std::memcpy(&value, digest.result().constData(), sizeof value);
  return static_cast<std::int64_t>((value & ((1ULL << 62) - 1)) | (1ULL << 62));
}

std::int64_t MimePasteboard::countingRepeats(std::int64_t digest) {
  repeats_ = digest == lastDigest_ ? repeats_ + 1 : 0;
  lastDigest_ = digest;
  if (repeats_ == 0) return digest;
  const auto mixed = static_cast<std::uint64_t>(digest) + static_cast<std::uint64_t>(repeats_) * 0x9e3779b97f4a7c15ULL;
  return static_cast<std::int64_t>((mixed & ((1ULL << 62) - 1)) | (1ULL << 62));
}

std::vector<std::string> MimePasteboard::types() {
  if (changeReader_) return changeReader_->types();
  std::vector<std::string> result;
  for (const QString& format : formats()) {
    if (isProtocolTarget(format)) continue;
    auto type = pasteboardTypeFor(format);
    if (std::find(result.begin(), result.end(), type) == result.end()) result.push_back(std::move(type));
  }
  return result;
}

// A list that names no file (a browser's link) leaves the file managers' own flavour to try.
std::vector<Url> MimePasteboard::readUrls() {
  if (changeReader_) return changeReader_->readUrls();
  if (const auto list = read(kUriListMime)) {
    auto urls = fileUrlsOfUriList(*list);
    if (!urls.empty()) return urls;
  }
  if (const auto copied = read(kGnomeCopiedFilesMime)) return fileUrlsOfCopiedFiles(*copied);
  return {};
}

std::optional<std::string> MimePasteboard::plainText() {
  for (const QString& flavour : textFlavoursByPreference(formats()))
    if (const auto bytes = read(flavour))
      if (auto text = utf8TextOf(flavour, *bytes)) return text;
  return std::nullopt;
}

std::optional<Bytes> MimePasteboard::tiff() {
  if (!reads_.tiff) {
    const auto tiff = read(mimeTypeFor(kPasteboardTypeTIFF));
    reads_.tiff = tiff ? std::optional<Bytes>(toBytes(*tiff)) : convertedToTiff();
  }
  return *reads_.tiff;
}

// Decoded from the bytes already read rather than through a toolkit's own
// image conversion, which would ask the owner again.
std::optional<Bytes> MimePasteboard::convertedToTiff() {
  bool anyImageType = false;
  for (const QString& format : formats()) {
    if (!isReadableImageMime(format)) continue;
    anyImageType = true;
    if (const auto bytes = read(format))
      if (const auto image = images_.decode(toBytes(*bytes))) return images_.tiffRepresentation(*image);
  }
  if (anyImageType || reads_.givenUp || !formats().contains(kQtImageMime)) return std::nullopt;
  const auto image = heldImage();
  return image ? images_.tiffRepresentation(*image) : std::nullopt;
}

std::optional<Bytes> MimePasteboard::dataForType(std::string_view type) {
  if (changeReader_) return changeReader_->dataForType(type);
  if (type == kPasteboardTypeString) {
    if (const auto text = plainText()) return bytesOf(*text);
    // No flavour holds valid text: the preferred one's bytes as they are.
    const QStringList flavours = textFlavoursByPreference(formats());
    if (flavours.isEmpty()) return std::nullopt;
    const auto bytes = read(flavours.front());
    return bytes ? std::optional<Bytes>(toBytes(*bytes)) : std::nullopt;
  }
  if (type == kPasteboardTypeTIFF) return tiff();
  const auto bytes = read(mimeTypeFor(type));
  return bytes ? std::optional<Bytes>(toBytes(*bytes)) : std::nullopt;
}

std::optional<std::string> MimePasteboard::stringForType(std::string_view type) {
  if (changeReader_) return changeReader_->stringForType(type);
  if (type == kPasteboardTypeString) return plainText();
  const auto bytes = dataForType(type);
  if (!bytes || !isValidUtf8(textViewOf(*bytes))) return std::nullopt;
  return textOf(*bytes);
}

std::optional<std::string> MimePasteboard::availableTypeFromArray(const std::vector<std::string>& types) {
  if (changeReader_) return changeReader_->availableTypeFromArray(types);
  const QStringList offered = formats();
  for (const auto& type : types) {
    if (offered.contains(mimeTypeFor(type)) ||
        (type == kPasteboardTypeString && !textFlavoursByPreference(offered).isEmpty()) ||
        (type == kPasteboardTypeTIFF && tiff()))
      return type;
  }
  return std::nullopt;
}

std::int64_t MimePasteboard::clearContents() {
  offer_.clear();
  ownsClipboard_ = false;  // a new change even if the offer was ours
  publishOffer();
  return changeCount();
}

// Someone else's copy since our last clearContents is not added to: the
// write starts a change of our own.
void MimePasteboard::startOwnChangeIfReplaced() {
  if (!ownsClipboard_) offer_.clear();
}

bool MimePasteboard::setString(const std::string& text, std::string_view type) {
  if (type != kPasteboardTypeString) return setData(bytesOf(text), type);
  startOwnChangeIfReplaced();
  addToOffer("text/plain", QString::fromStdString(text));
  return publishOffer();
}

// Bytes that are no UTF-8 would be mended on the way as text, so they go
// out as they are, under the plain flavour.
bool MimePasteboard::setData(const Bytes& data, std::string_view type) {
  if (type == kPasteboardTypeString && isValidUtf8(textViewOf(data))) return setString(textOf(data), type);
  startOwnChangeIfReplaced();
  addToOffer(type == kPasteboardTypeString ? QString("text/plain") : mimeTypeFor(type), toQByteArray(data));
  return publishOffer();
}

bool MimePasteboard::writeImage(const Image& image) {
  const QImage pixels = toQImage(image);
  if (pixels.isNull()) return false;
  startOwnChangeIfReplaced();
  addToOffer(kQtImageMime, pixels);
  if (auto tiff = images_.tiffRepresentation(image)) addToOffer(mimeTypeFor(kPasteboardTypeTIFF), toQByteArray(*tiff));
  return publishOffer();
}

bool MimePasteboard::writeFileUrls(const std::vector<Url>& urls) {
  startOwnChangeIfReplaced();
  QList<QUrl> all;
  for (const auto& [mimeType, value] : offer_)
    if (value.metaType() == QMetaType::fromType<QList<QUrl>>()) all = value.value<QList<QUrl>>();
  for (const auto& url : urls) all.append(QUrl::fromEncoded(QByteArray::fromStdString(url.absoluteString())));
  QByteArray copied = "copy";
  for (const QUrl& url : all) copied += '\n' + url.toEncoded();
  addToOffer(kUriListMime, QVariant::fromValue(all));
  addToOffer(kGnomeCopiedFilesMime, copied);
  return publishOffer();
}

// An offer the platform did not take leaves the change it did not replace.
bool MimePasteboard::publishOffer() {
  const bool published = publish();
  if (published)
    forgetReads();
  else
    reads_ = {};
  return published;
}

// A type offered again moves to the end, as it does on the simulated pasteboard.
void MimePasteboard::addToOffer(const QString& mimeType, QVariant value) {
  std::erase_if(offer_, [&](const auto& entry) { return entry.first == mimeType; });
  offer_.emplace_back(mimeType, std::move(value));
}

}  // namespace bm::qt
