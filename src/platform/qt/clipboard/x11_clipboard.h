#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/clipboard/transfer_pace.h"
#include "platform/qt/clipboard/xcb_support.h"

namespace bm::qt {

// The X11 CLIPBOARD selection as another program owns it, seen from a
// connection of our own rather than Qt's:
// - every change of owner is reported with its ownership timestamp (XFixes),
//   which Qt's clipboard signal leaves out;
// - a read waits for the owner as long as it keeps the pace of a transfer
//   (TransferPace: 2 s without an answer at most), where Qt's reader waits
//   5 s; an owner that dies, stalls or refuses yields nothing.
// Reading blocks the caller; it never reads from this process's own windows,
// which only the caller's event loop can answer.
class X11Clipboard {
 public:
  // A change of owner. No owner: the clipboard is empty. `ours`: the owner
  // is a window of the application's own connection (its writes).
  struct Change {
    xcb_window_t owner = XCB_NONE;
    xcb_timestamp_t timestamp = XCB_CURRENT_TIME;
    bool ours = false;
  };

  // Connects to the display `application` is connected to. Null when that
  // fails or the display lacks XFixes.
  static std::unique_ptr<X11Clipboard> connect(xcb_connection_t* application);
  // Another connection for the same application, to read on another thread.
  std::unique_ptr<X11Clipboard> connectAnother() const;
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Readable when events wait; takeChanges() then collects them. Events can
  // also be queued during a read without the descriptor showing it: see
  // hasChanges().
  int fileDescriptor() const;
  std::vector<Change> takeChanges();
  bool hasChanges() const { return !changes_.empty(); }

  xcb_window_t owner();
  // Whether `window` is one of the application's own: of its connection, or
  // counted as ours.
  bool isOurs(xcb_window_t window) const;
  // A window of another connection of the application's (X11OfferServer's).
  void countAsOurs(xcb_window_t window) { alsoOurs_ = window; }
  // The owner's ownership timestamp, from its TIMESTAMP target. Only a reply
  // of type INTEGER counts: simple owners answer every target with their data.
  std::optional<xcb_timestamp_t> ownershipTimestamp();
  // The targets on offer, in the owner's order; nullopt when the owner
  // gave no list. A list, or a timestamp, past 1 MiB counts as none given:
  // the read is abandoned, as for a silent owner.
  std::optional<std::vector<std::string>> targets();
  // One target's bytes, also when sent in pieces (INCR); nullopt when the
  // owner refused, answered with another type, went away, kept silent for
  // TransferPace::kPatience, trickled its pieces (TransferPace), or sent more
  // than `limit` bytes.
  std::optional<QByteArray> read(const std::string& target, qsizetype limit = TransferPace::kNoLimit);
  // Whether the last conversion was given up: the owner kept silent for
  // TransferPace::kPatience, or the clipboard changed while we waited.
  bool lastReadAbandoned() const { return abandonedLast_; }
  // Whether the last read was given up for passing its limit.
  bool lastReadTooLarge() const { return tooLargeLast_; }

 private:
  X11Clipboard(xcb_connection_t* connection, xcb_window_t window, uint8_t xfixesEvent, uint32_t applicationIdBase,
               uint32_t applicationIdMask);
  static std::unique_ptr<X11Clipboard> open(uint32_t applicationIdBase, uint32_t applicationIdMask);

  xcb_atom_t atom(const std::string& name) { return names_.atom(name); }
  // Asks the owner for `target` into our property; the reply's property, or nullopt.
  std::optional<QByteArray> convert(xcb_atom_t target, xcb_atom_t* type, qsizetype limit);
  // Waits for the event `wanted` picks, keeping changes of owner meanwhile.
  // Null once the deadline passed without it, or the clipboard changed.
  template <typename Wanted>
  xcb_generic_event_t* waitFor(std::chrono::steady_clock::time_point deadline, const Wanted& wanted);
  std::optional<QByteArray> readIncrementally(xcb_atom_t* type, qsizetype limit);
  // Whether bytes of `type` answer a request for `target`.
  bool answers(const std::string& target, xcb_atom_t type);
  std::optional<QByteArray> takeProperty(xcb_atom_t* type);
  // Keeps a change of owner; true when the event was one.
  bool keepIfChange(const xcb_generic_event_t* event);
  void pollQueued();
  // A listing past kLongestListing is no copy too large, but no answer.
  void treatTooLongAsSilent();
  void useNextProperty();

  xcb_connection_t* connection_;
  xcb_window_t window_;
  uint8_t xfixesEvent_;
  uint32_t applicationIdBase_;
  uint32_t applicationIdMask_;
  xcb_window_t alsoOurs_ = XCB_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t property_ = XCB_ATOM_NONE;
  unsigned abandoned_ = 0;
  bool abandonedLast_ = false;
  bool tooLargeLast_ = false;
  std::vector<Change> changes_;
  AtomNames names_;
};

}  // namespace bm::qt
