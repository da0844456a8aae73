#include "platform/qt/clipboard/x11_offer_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace bm::qt {
namespace {

// Bytes up to this go in one property, larger ones in pieces of it (INCR).
// Measured with xclip on Xvfb, a 6 MB PNG crossed fastest in pieces of
// 128 KiB: 56 ms, against 127 ms in pieces of 4 MiB and 133 ms in one piece.
constexpr uint32_t kLargestPiece = 128u << 10;

// The server's clock wraps every 49.7 days: a time is after another if it
// is less than half a turn ahead of it.
bool notBefore(xcb_timestamp_t time, xcb_timestamp_t since) { return static_cast<int32_t>(time - since) >= 0; }

}  // namespace

std::unique_ptr<X11OfferServer> X11OfferServer::start() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  // Property changes on our own window date each claim.
  const xcb_window_t window = createHiddenWindow(connection, screenNumber, XCB_EVENT_MASK_PROPERTY_CHANGE);
  xcb_flush(connection);
  std::unique_ptr<X11OfferServer> server(new X11OfferServer(connection, window, wake));
  try {
    server->thread_ = std::thread([server = server.get()] { server->serve(); });
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: Qt's clipboard serves instead
  }
  return server;
}

X11OfferServer::X11OfferServer(xcb_connection_t* connection, xcb_window_t window, int wake)
    : connection_(connection), window_(window), wake_(wake), names_(connection) {
  const uint64_t largestRequest = static_cast<uint64_t>(xcb_get_maximum_request_length(connection_)) * 4;
  piece_ = static_cast<uint32_t>(std::min<uint64_t>(kLargestPiece, largestRequest - 1024));
  atom("CLIPBOARD");
}

// The selection goes with the connection.
X11OfferServer::~X11OfferServer() {
  {
    const std::lock_guard lock(claimsMutex_);
    stopping_ = true;
  }
  eventfd_write(wake_, 1);
  if (thread_.joinable()) thread_.join();
  for (auto& claim : claims_) claim.taken.set_value(false);
  xcb_disconnect(connection_);
  ::close(wake_);
}

bool X11OfferServer::claim(std::shared_ptr<const ServedOffer> offer) {
  std::future<bool> taken;
  {
    const std::lock_guard lock(claimsMutex_);
    if (stopping_) return false;
    claims_.push_back({std::move(offer), {}});
    taken = claims_.back().taken.get_future();
  }
  eventfd_write(wake_, 1);
  return taken.get();
}

std::shared_ptr<const ServedOffer> X11OfferServer::offer() const {
  const std::lock_guard lock(offerMutex_);
  return offer_;
}

void X11OfferServer::serveOffer(std::shared_ptr<const ServedOffer> offer) {
  const std::lock_guard lock(offerMutex_);
  offer_ = std::move(offer);
}

void X11OfferServer::serve() {
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      handle(event);
      std::free(event);
    }
    giveUpStalledTransfers();
    xcb_flush(connection_);
    const bool connected = !xcb_connection_has_error(connection_);
    pollfd descriptors[] = {{wake_, POLLIN, 0}, {xcb_get_file_descriptor(connection_), POLLIN, 0}};
    ::poll(descriptors, connected ? 2 : 1, connected ? millisecondsToNextDeadline() : -1);
    if (descriptors[0].revents & POLLIN) {
      eventfd_t ignored = 0;
      eventfd_read(wake_, &ignored);
      takeClaims();
      const std::lock_guard lock(claimsMutex_);
      if (stopping_) return;
    }
  }
}

void X11OfferServer::takeClaims() {
  std::deque<Claim> claims;
  {
    const std::lock_guard lock(claimsMutex_);
    claims.swap(claims_);
  }
  for (auto& claim : claims) claim.taken.set_value(take(std::move(claim.offer)));
}

bool X11OfferServer::take(std::shared_ptr<const ServedOffer> offer) {
  if (xcb_connection_has_error(connection_)) return false;
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  const xcb_timestamp_t now = serverTime();
  xcb_set_selection_owner(connection_, window_, clipboard, now);
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard), nullptr));
  if (!owner || owner->owner != window_) {
    serveOffer(nullptr);
    return false;
  }
  // Every type is made an atom now, not while a program waits.
  std::vector<std::string> types;
  for (const QString& type : offer->types()) types.push_back(type.toStdString());
  names_.learnAtoms(types);
  serveOffer(std::move(offer));
  claimedAt_ = now;
  return true;
}

// The server's time now: the date of a property change on our own window.
// Events met meanwhile are handled once it is known.
xcb_timestamp_t X11OfferServer::serverTime() {
  const xcb_atom_t dating = atom("BRINDLEMUX_CLAIM");
  xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, dating, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(connection_);
  std::vector<Reply<xcb_generic_event_t>> meanwhile;
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (eventType(event) == XCB_PROPERTY_NOTIFY && notify->window == window_ && notify->atom == dating) {
      time = notify->time;
      std::free(event);
      break;
    }
    meanwhile.emplace_back(event);
  }
  for (const auto& event : meanwhile) handle(event.get());
  return time;
}

void X11OfferServer::handle(const xcb_generic_event_t* event) {
  switch (eventType(event)) {
    case XCB_SELECTION_REQUEST:
      answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto& clear = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      // A clear dated before our claim was read late: it ended the claim before.
      if (clear.selection == atom("CLIPBOARD") && notBefore(clear.time, claimedAt_)) serveOffer(nullptr);
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      // A requestor that took a piece deleted it: the next one is due.
      const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
      if (notify.state == XCB_PROPERTY_DELETE) sendNextPiece(notify.window, notify.atom);
      break;
    }
    default:
      break;  // errors of requests to windows gone meanwhile, among others
  }
}

// A request dated before our claim was meant for the owner before us.
void X11OfferServer::answer(const xcb_selection_request_event_t& request) {
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  const bool meantForUs = offer_ && request.owner == window_ && request.selection == atom("CLIPBOARD") &&
                          (request.time == XCB_CURRENT_TIME || notBefore(request.time, claimedAt_));
  bool answered = false;
  if (meantForUs && request.target == atom("MULTIPLE"))
    answered = request.property != XCB_ATOM_NONE && convertMultiple(request.requestor, property);
  else if (meantForUs)
    answered = convert(request.target, request.requestor, property);

  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = answered ? property : xcb_atom_t{XCB_ATOM_NONE};
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

bool X11OfferServer::convert(xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property) {
  if (target == atom("TARGETS")) {
    std::vector<xcb_atom_t> targets = {atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
    for (const QString& type : offer_->types()) targets.push_back(atom(type.toStdString()));
    std::erase(targets, xcb_atom_t{XCB_ATOM_NONE});
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(targets.size()), targets.data());
    return true;
  }
  if (target == atom("TIMESTAMP")) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &claimedAt_);
    return true;
  }
  auto typed = bytesOf(target);
  if (!typed) return false;
  auto& [type, bytes] = *typed;
  if (bytes.size() <= static_cast<qsizetype>(piece_)) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<uint32_t>(bytes.size()), bytes.constData());
    return true;
  }
  // In pieces: each once the requestor deleted the one before.
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
  const auto size = static_cast<uint32_t>(std::min<qsizetype>(bytes.size(), std::numeric_limits<uint32_t>::max()));
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
  Transfer transfer{requestor, property, type, std::move(bytes), 0, TransferPace(), {}};
  transfer.due = transfer.pace.nextDeadline(0);
  transfers_.insert_or_assign({requestor, property}, std::move(transfer));
  return true;
}

// Each pair asks for a target into a property; a pair not served is
// written back with no property.
bool X11OfferServer::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, requestor, property, atom("ATOM_PAIR"), 0, 1 << 16), nullptr));
  if (!reply || reply->format != 32) return false;
  const auto* asked = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  std::vector<xcb_atom_t> pairs(asked, asked + xcb_get_property_value_length(reply.get()) / 4);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2)
    if (pairs[i] == atom("MULTIPLE") || !convert(pairs[i], requestor, pairs[i + 1])) pairs[i + 1] = XCB_ATOM_NONE;
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atom("ATOM_PAIR"), 32,
                      static_cast<uint32_t>(pairs.size()), pairs.data());
  return true;
}

// A target's bytes and the type they go out as. STRING is Latin-1 on X11;
// TEXT leaves the encoding to us.
std::optional<std::pair<xcb_atom_t, QByteArray>> X11OfferServer::bytesOf(xcb_atom_t target) {
  const std::string name = names_.nameOf(target);
  if (name.empty()) return std::nullopt;
  if (name == "STRING") {
    const auto text = offer_->bytes(QStringLiteral("UTF8_STRING"));
    if (!text) return std::nullopt;
    return std::pair{target, QString::fromUtf8(*text).toLatin1()};
  }
  auto bytes = offer_->bytes(QString::fromStdString(name));
  if (!bytes) return std::nullopt;
  return std::pair{name == "TEXT" ? atom("UTF8_STRING") : target, std::move(*bytes)};
}

void X11OfferServer::sendNextPiece(xcb_window_t requestor, xcb_atom_t property) {
  const auto found = transfers_.find({requestor, property});
  if (found == transfers_.end()) return;
  Transfer& transfer = found->second;
  const auto size = static_cast<uint32_t>(std::min<qsizetype>(piece_, transfer.bytes.size() - transfer.sent));
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8, size,
                      transfer.bytes.constData() + transfer.sent);
  transfer.sent += size;
  transfer.due = transfer.pace.nextDeadline(transfer.sent);
  if (size == 0) endTransfer(found);  // the empty piece that ends it
}

void X11OfferServer::endTransfer(std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer>::iterator transfer) {
  const xcb_window_t requestor = transfer->first.first;
  transfers_.erase(transfer);
  const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                [&](const auto& other) { return other.first.first == requestor; });
  if (more) return;
  const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
}

void X11OfferServer::giveUpStalledTransfers() {
  const auto now = std::chrono::steady_clock::now();
  for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
    const auto next = std::next(transfer);
    if (transfer->second.due <= now) endTransfer(transfer);
    transfer = next;
  }
}

int X11OfferServer::millisecondsToNextDeadline() const {
  int soonest = -1;
  for (const auto& [key, transfer] : transfers_) {
    const int left = TransferPace::millisecondsUntil(transfer.due);
    soonest = soonest < 0 ? left : std::min(soonest, left);
  }
  return soonest;
}

}  // namespace bm::qt
