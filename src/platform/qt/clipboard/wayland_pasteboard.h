#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/qt/clipboard/mime_pasteboard.h"
#include "platform/qt/clipboard/wayland_clipboard.h"

class QSocketNotifier;

namespace bm::qt {

// The clipboard of a Wayland session, through the data-control protocol:
// every new selection is seen at once, with no window of ours focused.
// Another program's selection is read ahead on a second connection, off the
// main thread, by a WaylandChangeReader, which gives up a stalled or
// vanished owner after a bounded wait. This application's own offer is read
// back from memory, never through the compositor.
//
// The change count stands for the selection, so that a relaunch with an
// unchanged one finds the count it stored before. Wayland names no owner and
// no ownership time, and announces the selection at every start:
// - another program's selection: a digest of its types, and of the bytes of
//   its first type and of its text, counting repeats
//   (MimePasteboard::countRepeatsOfReadAhead);
// - no selection: 1;
// - this application's own changes: numbers below zero, from the clock at
//   launch, since its offer goes when it quits.
class WaylandPasteboard : public MimePasteboard {
 public:
  // `reads`, a second connection, reads other programs' selections.
  WaylandPasteboard(std::unique_ptr<WaylandClipboard> wayland, std::unique_ptr<WaylandClipboard> reads,
                    ImageCodec& images);
  ~WaylandPasteboard() override;
  WaylandPasteboard(const WaylandPasteboard&) = delete;
  WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

 private:
  QStringList fetchFormats() override;
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override;
  bool publish() override;

  void takeChanges();
  void takeChangesSoon();
  std::int64_t identityOfChange() override;
  std::shared_ptr<MimePasteboard> reader();

  std::unique_ptr<WaylandClipboard> wayland_;
  std::unique_ptr<WaylandClipboard> reads_;  // by one thread at a time
  std::unique_ptr<QSocketNotifier> events_;
};

}  // namespace bm::qt
