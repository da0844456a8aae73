#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/crash_note.h"
#include "platform/image.h"
#include "platform/pasteboard.h"
#include "platform/qt/clipboard/transfer_pace.h"

namespace bm::qt {

// A pasteboard over a clipboard of MIME types where every read of a type is
// a request to the program that owns the clipboard (X11, Wayland). What the
// X11 and Wayland pasteboards share:
// - reading: the type list and each type's bytes are read once per change
//   and kept (absent ones too); text, file URLs and TIFF are made from those
//   bytes. What was read is forgotten when the clipboard changes and when
//   this application writes. A request the owner leaves unanswered is made
//   once more at once: an owner busy just after its copy answers the second,
//   and a slow file manager's copy is still read as files. A change whose
//   owner is gone or replaced, or left two requests unanswered (two types, or
//   one twice), gives nothing from then on, so a silent owner holds the
//   reader for two waits at most; empty bytes from a live owner stay empty.
//   A change whose reads together bring more than the copy ceiling is given
//   up the moment they pass it, and what was read of it is let go.
//   Another program's change can be read ahead (readAhead): read through a
//   pasteboard over that change alone, on a thread of its own, and told only
//   once what capture will ask is in memory;
// - writing: this application's writes since clearContents are gathered
//   into one offer, which the platform publishes whole after each write;
// - counting: another program's change is counted when the count is next
//   asked for (identityOfChange); changes known only by their order, this
//   application's own among them, take numbers below zero, counting down
//   from the clock at launch: unlike any count an earlier launch gave.
class MimePasteboard : public Pasteboard {
 public:
  ~MimePasteboard() override;
  MimePasteboard(const MimePasteboard&) = delete;
  MimePasteboard& operator=(const MimePasteboard&) = delete;

  std::int64_t changeCount() override;
  std::vector<std::string> types() override;
  std::vector<Url> readUrls() override;
  std::optional<Bytes> dataForType(std::string_view type) override;
  std::optional<std::string> stringForType(std::string_view type) override;
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) override;

  std::int64_t clearContents() override;
  bool setString(const std::string& text, std::string_view type) override;
  bool setData(const Bytes& data, std::string_view type) override;
  bool writeImage(const Image& image) override;
  bool writeFileUrls(const std::vector<Url>& urls) override;
  void setChangeObserver(std::function<void()> observer) override { observer_ = std::move(observer); }

  // The most bytes one change may bring in, all its reads together, and who
  // is told, once for each change given up for passing it.
  struct CopyCeiling {
    qsizetype bytes = TransferPace::kNoLimit;
    std::function<void()> passed;
  };
  void setCopyCeiling(CopyCeiling ceiling);
  // Armed with a change's count while it is read ahead: a crash in the
  // reading counts as one in its capture. No change is read ahead while the
  // core captures the one before, which arms it too.
  void setCrashNote(CrashNote* note) { crashNote_ = note; }

  // What this application offers since its last clearContents, by MIME type
  // in the order offered: text as a QString (under "text/plain"), an image
  // as a QImage (under Qt's image type), file URLs as a QList<QUrl> (under
  // "text/uri-list"), anything else as bytes.
  using Offer = std::vector<std::pair<QString, QVariant>>;

 protected:
  explicit MimePasteboard(ImageCodec& images);

  // Each fetch asks the owner once, and calls noteSilence when the owner left
  // the request unanswered: the request is then made once more.

  // The current change's MIME types, in the owner's order.
  virtual QStringList fetchFormats() = 0;
  // One listed type's bytes, asked of the owner; nullopt when none came.
  // Past `limit` bytes, it gives up and calls noteTooLarge.
  virtual std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) = 0;
  // The image of an offer that lists only Qt's image type: one held in this process.
  virtual std::optional<Image> heldImage() { return std::nullopt; }
  // Makes offer() the clipboard's contents (then countPublishedOffer). False
  // when the clipboard did not become ours.
  virtual bool publish() = 0;
  // The count of another program's change, from what it offers.
  virtual std::int64_t identityOfChange() = 0;

  // Another program's change: counted when the count is next asked for.
  void countOthersChange() { countKnown_ = false; }
  // Another program's change, to be read through `reader`, a pasteboard over
  // that change alone: the reads capture will make are made first, on a
  // thread of their own, and only then is the change counted and told, its
  // reads served by `reader`. The thread reads one change at a time, the
  // latest waiting; a change of ours (forgetReads) makes them void. Not
  // `onThread` (at launch): the change is counted when the count is first
  // asked for, and read as capture asks, which a change noted as crashing
  // it skips.
  void readAhead(std::shared_ptr<MimePasteboard> reader, bool onThread);
  // Waits for the read-ahead in flight: for a subclass whose readers use its
  // members, before they go.
  void stopReadingAhead();
  bool readingAhead() const { return readAheadThread_.joinable(); }
  // A change known only by its order: the next number below zero.
  void countByOrder();
  // After a publish that took: the first since someone else's change starts
  // a change of our own, and is told.
  void countPublishedOffer();

  QStringList formats();
  std::optional<QByteArray> read(const QString& mimeType);
  void forgetReads();
  // Ends the reading of the current change: every later read gives nothing.
  void giveUpChange();
  // The owner left a read unanswered; the second time the change is given up.
  void noteSilence();
  // A read passed what the ceiling left it: the change is given up.
  void noteTooLarge();
  // After each read from another program: a change that came meanwhile ends
  // the reading of this one (what follows would come from the next owner),
  // and so do a read past the ceiling and a second one left unanswered.
  void noteRead(bool changeCame, bool tooLarge, bool abandoned);
  // A digest of the current change's types, the bytes of its first type and
  // of its text, and `salt`; bit 62 set, so that it never meets a count of
  // another kind below it.
  std::int64_t digestOfChange(std::int64_t salt);
  // For clipboards that name no owner and no ownership time (Wayland, GNOME
  // Shell), whose readers count a change by digestOfChange: the same content
  // offered again straight after is a new change all the same (how often it
  // came in a row goes into the count), so only such a repeat, last before a
  // relaunch, is found once more after it, where it is the top entry already.
  void countRepeatsOfReadAhead() { countsRepeats_ = true; }
  // Their next copy follows a change of ours: no repeat of the one before.
  void forgetLastDigest() { lastDigest_ = 0; }
  void reportChange() {
    if (observer_) observer_();
  }

  const Offer& offer() const { return offer_; }
  // Whether nobody replaced our offer since clearContents.
  bool ownsClipboard() const { return ownsClipboard_; }
  void setOwnsClipboard(bool owns) { ownsClipboard_ = owns; }
  ImageCodec& images() { return images_; }

 private:
  struct Reads {
    std::optional<QStringList> formats;
    std::map<QString, std::optional<QByteArray>> bytes;  // nullopt: not on offer
    std::optional<std::optional<Bytes>> tiff;
    bool givenUp = false;
    bool tooLarge = false;
    int silences = 0;
    qsizetype bytesRead = 0;
  };

  // Asks the owner through `ask`, and once more if it left that unanswered
  // and the change still stands.
  template <typename Ask>
  auto askWithSecondChance(const Ask& ask) {
    const int silences = reads_.silences;
    auto answer = ask();
    if (reads_.silences != silences && !reads_.givenUp) answer = ask();
    return answer;
  }
  std::optional<std::string> plainText();
  std::optional<Bytes> tiff();
  std::optional<Bytes> convertedToTiff();
  void startOwnChangeIfReplaced();
  void addToOffer(const QString& mimeType, QVariant value);
  bool publishOffer();
  void startReadAhead(std::shared_ptr<MimePasteboard> reader);
  void readAheadDone(std::shared_ptr<MimePasteboard> reader, unsigned generation, std::int64_t count);
  void adopt(std::shared_ptr<MimePasteboard> reader, std::int64_t count);
  void startWaitingReader();
  QObject* mainThread();
  // Forgets the bytes read, not the types: a later read asks again.
  void letGoOfBytes();
  std::int64_t countingRepeats(std::int64_t digest);
  std::int64_t countOfReader(std::int64_t count);

  ImageCodec& images_;
  std::int64_t sequence_;
  std::int64_t changeCount_;
  bool countKnown_ = true;
  Reads reads_;
  Offer offer_;
  bool ownsClipboard_ = false;
  std::int64_t lastDigest_ = 0;  // of the change before, if it was another program's
  std::int64_t repeats_ = 0;     // how often in a row it came before
  bool countsRepeats_ = false;
  std::function<void()> observer_;
  CopyCeiling ceiling_;
  // The current change's reader, once read ahead; it serves every read of it.
  std::shared_ptr<MimePasteboard> changeReader_;
  std::thread readAheadThread_;
  std::shared_ptr<MimePasteboard> waitingReader_;  // the latest change, while the thread reads another
  unsigned readAheadGeneration_ = 0;               // a read-ahead started in another is void
  bool countAskedSinceAdoption_ = false;
  bool captureDue_ = false;  // the change adopted last has not been counted by the core yet
  CrashNote* crashNote_ = nullptr;
  std::unique_ptr<QObject> mainThread_;            // where the thread's report is delivered, once it reads
};

QByteArray toQByteArray(const Bytes& bytes);
Bytes toBytes(const QByteArray& bytes);

}  // namespace bm::qt
