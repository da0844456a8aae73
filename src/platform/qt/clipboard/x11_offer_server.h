#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/clipboard/offer_encoding.h"
#include "platform/qt/clipboard/transfer_pace.h"
#include "platform/qt/clipboard/xcb_support.h"

namespace bm::qt {

// This application's offer on the X11 CLIPBOARD selection, served from a
// connection and a thread of our own. Qt's clipboard answers only on the GUI
// thread, where a save, a menu being built or an image being encoded would
// hold every paste up.
//
// Each claim is dated by the server's clock at the moment it is made, so it
// never loses to a copy made before it. A program that takes our bytes in
// pieces (INCR) must take each within the pace of a transfer (TransferPace),
// or it is given up; every other request goes on being served meanwhile.
class X11OfferServer {
 public:
  // Null when there is no display to connect to.
  static std::unique_ptr<X11OfferServer> start();
  ~X11OfferServer();
  X11OfferServer(const X11OfferServer&) = delete;
  X11OfferServer& operator=(const X11OfferServer&) = delete;

  // The window that owns the selection while the offer is ours.
  xcb_window_t window() const { return window_; }
  // Makes `offer` the clipboard's contents; false when the display refused.
  bool claim(std::shared_ptr<const ServedOffer> offer);
  // The offer served now; null once another program took the selection.
  std::shared_ptr<const ServedOffer> offer() const;

 private:
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray bytes;
    qsizetype sent;
    TransferPace pace;
    std::chrono::steady_clock::time_point due;  // of the requestor's next deletion
  };
  struct Claim {
    std::shared_ptr<const ServedOffer> offer;
    std::promise<bool> taken;
  };

  X11OfferServer(xcb_connection_t* connection, xcb_window_t window, int wake);

  void serve();
  void handle(const xcb_generic_event_t* event);
  void takeClaims();
  bool take(std::shared_ptr<const ServedOffer> offer);
  void serveOffer(std::shared_ptr<const ServedOffer> offer);
  xcb_timestamp_t serverTime();
  void answer(const xcb_selection_request_event_t& request);
  // Puts `target` into `property` of `requestor`; false when it is not on offer.
  bool convert(xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property);
  bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
  std::optional<std::pair<xcb_atom_t, QByteArray>> bytesOf(xcb_atom_t target);
  void sendNextPiece(xcb_window_t requestor, xcb_atom_t property);
  void endTransfer(std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer>::iterator transfer);
  void giveUpStalledTransfers();
  int millisecondsToNextDeadline() const;
  xcb_atom_t atom(const std::string& name) { return names_.atom(name); }

  xcb_connection_t* connection_;
  xcb_window_t window_;
  int wake_;  // an eventfd: a claim waits
  uint32_t piece_;
  std::mutex claimsMutex_;
  std::deque<Claim> claims_;
  bool stopping_ = false;
  mutable std::mutex offerMutex_;  // the serving thread changes offer_, others read it
  std::shared_ptr<const ServedOffer> offer_;
  // Only the serving thread touches what follows.
  xcb_timestamp_t claimedAt_ = XCB_CURRENT_TIME;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;  // by requestor and property
  AtomNames names_;
  std::thread thread_;
};

}  // namespace bm::qt
