#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qt/clipboard/data_control.h"
#include "platform/qt/clipboard/transfer_pace.h"

struct wl_display;

namespace bm::qt {

// A Wayland seat's clipboard through data-control, which compositors offer to
// clipboard managers: it needs no focused surface, where the core protocol
// gives the clipboard only to the focused application. The standard protocol
// when the compositor offers it, else wlroots' older one.
// Reading blocks the caller, for as long as the other program keeps the pace
// of a transfer (TransferPace); serving goes on on a thread of its own.
class WaylandClipboard : private DataControlEvents {
 public:
  using Provider = std::function<QByteArray(const std::string& mimeType)>;

  // What connect() found missing.
  enum class Missing {
    kDisplay,      // no $WAYLAND_DISPLAY
    kConnection,   // the compositor did not answer there
    kDataControl,  // it offers no data-control (GNOME's does not), or no seat to use it on
  };
  // Null when something is missing; `missing` then says what.
  static std::unique_ptr<WaylandClipboard> connect(Missing* missing = nullptr);
  ~WaylandClipboard();
  WaylandClipboard(const WaylandClipboard&) = delete;
  WaylandClipboard& operator=(const WaylandClipboard&) = delete;

  // The protocol it speaks: "ext-data-control" or "wlr-data-control".
  std::string_view protocolName() const { return protocol_->name(); }

  // Readable when the compositor sent something; dispatch() handles it.
  // It stays readable once the connection broke (the compositor quit).
  int fileDescriptor() const;
  // Whether the compositor still serves us the clipboard: the connection
  // holds, and it did not end our device (it may, for a seat that went).
  bool isConnected() const;
  // Handles what the compositor sent: new selections, and requests for our
  // offer. True when the selection changed since the last call.
  bool dispatch();
  // Handles everything the compositor sent until now, waiting for it: the
  // selection it leaves is the current one, not a new one. False once the
  // connection broke.
  bool catchUp();

  // Whether a new selection came since the last dispatch(), possibly during
  // a read or an offer, which handle the compositor's events too.
  bool hasNewSelection() const { return selectionChanged_; }
  bool hasSelection() const { return selection_ != nullptr; }
  // Whether the selection is the one offer() last made.
  bool selectionIsOurs() const { return hasSelection() && selection_ == ownSelection_; }
  // The selection's MIME types in the owner's order; none without one.
  const std::vector<std::string>& types() const { return selectionTypes_; }
  // One type's bytes; nullopt when the owner went away without sending, kept
  // silent or trickled (TransferPace), or sent more than `limit` bytes. Never
  // call it for our own selection.
  std::optional<QByteArray> read(const std::string& mimeType, qsizetype limit = TransferPace::kNoLimit);
  bool lastReadAbandoned() const { return abandonedLast_; }
  bool lastReadTooLarge() const { return tooLargeLast_; }

  // Makes `types` the selection; `provide` gives a type's bytes when another
  // program asks, on a thread of that transfer's own. False when the
  // compositor did not take it.
  bool offer(const std::vector<std::string>& types, Provider provide);

 private:
  struct Registry;

  explicit WaylandClipboard(wl_display* display);
  std::optional<Missing> bind();

  // The compositor's events.
  void dataOffer(wl_proxy* offer) override;
  void offerType(wl_proxy* offer, const char* mimeType) override;
  void selection(wl_proxy* offer) override;
  void primarySelection(wl_proxy* offer) override;
  void finished() override;
  void send(wl_proxy* source, const char* mimeType, int fd) override;
  void cancelled(wl_proxy* source) override;

  wl_display* display_;
  wl_seat* seat_ = nullptr;
  const DataControlProtocol* protocol_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* device_ = nullptr;
  // Offers introduced and not yet made a selection, with their types.
  std::map<wl_proxy*, std::vector<std::string>> offers_;
  wl_proxy* selection_ = nullptr;
  std::vector<std::string> selectionTypes_;
  wl_proxy* ownSelection_ = nullptr;
  wl_proxy* source_ = nullptr;  // the last offer() made
  // Our sources until the compositor says they were replaced.
  std::map<wl_proxy*, Provider> providers_;
  std::vector<std::future<void>> serving_;  // transfers to other programs, until each ends
  unsigned selections_ = 0;                 // selection announcements so far
  bool selectionChanged_ = false;
  bool abandonedLast_ = false;
  bool tooLargeLast_ = false;
};

}  // namespace bm::qt
