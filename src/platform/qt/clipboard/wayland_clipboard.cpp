#include "platform/qt/clipboard/wayland_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <system_error>

#include "platform/qt/clipboard/paced_pipe.h"

namespace bm::qt {

// The globals bind() looks for: the first seat, and each protocol's manager.
struct WaylandClipboard::Registry {
  WaylandClipboard& clipboard;
  std::optional<std::uint32_t> standard;
  std::optional<std::uint32_t> wlroots;

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& self = *static_cast<Registry*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.clipboard.seat_)
      self.clipboard.seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (interface == DataControlProtocol::standard().globalInterface())
      self.standard = name;
    else if (interface == DataControlProtocol::wlroots().globalInterface())
      self.wlroots = name;
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kListener{global, globalRemove};
};

std::unique_ptr<WaylandClipboard> WaylandClipboard::connect(Missing* missing) {
  const auto without = [&](Missing what) {
    if (missing) *missing = what;
    return nullptr;
  };
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return without(Missing::kDisplay);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return without(Missing::kConnection);
  std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard(display));
  if (const auto lacking = clipboard->bind()) return without(*lacking);
  // A reader that stops early closes its pipe: that must not end the application.
  std::signal(SIGPIPE, SIG_IGN);
  return clipboard;
}

WaylandClipboard::WaylandClipboard(wl_display* display) : display_(display) {}

WaylandClipboard::~WaylandClipboard() {
  for (const auto& [source, provide] : providers_) protocol_->destroySource(source);
  for (const auto& [offer, types] : offers_) protocol_->destroyOffer(offer);
  if (selection_) protocol_->destroyOffer(selection_);
  if (device_) protocol_->destroyDevice(device_);
  if (manager_) protocol_->destroyManager(manager_);
  if (seat_) wl_seat_destroy(seat_);
  wl_display_disconnect(display_);
}

// The first seat and a manager; then the device, whose first events say
// what the selection is now.
std::optional<WaylandClipboard::Missing> WaylandClipboard::bind() {
  Registry found{*this, std::nullopt, std::nullopt};
  wl_registry* registry = wl_display_get_registry(display_);
  wl_registry_add_listener(registry, &Registry::kListener, &found);
  const bool answered = wl_display_roundtrip(display_) >= 0;
  if (answered && seat_ && (found.standard || found.wlroots)) {
    protocol_ = found.standard ? &DataControlProtocol::standard() : &DataControlProtocol::wlroots();
    manager_ = protocol_->bindManager(registry, found.standard ? *found.standard : *found.wlroots);
  }
  // What it bound stays; globals that come later are not followed.
  wl_registry_destroy(registry);
  if (!answered) return Missing::kConnection;
  if (!manager_) return Missing::kDataControl;
  device_ = protocol_->getDevice(manager_, seat_, *this);
  if (wl_display_roundtrip(display_) < 0) return Missing::kConnection;
  selectionChanged_ = false;  // what is there at the start is no change
  return std::nullopt;
}

void WaylandClipboard::dataOffer(wl_proxy* offer) { offers_[offer]; }

void WaylandClipboard::offerType(wl_proxy* offer, const char* mimeType) {
  if (const auto found = offers_.find(offer); found != offers_.end())
    found->second.emplace_back(mimeType);
  else if (offer == selection_)
    selectionTypes_.emplace_back(mimeType);
}

void WaylandClipboard::selection(wl_proxy* offer) {
  if (selection_ && selection_ != offer) protocol_->destroyOffer(selection_);
  selection_ = offer;
  selectionTypes_.clear();
  ++selections_;
  if (const auto found = offers_.find(offer); found != offers_.end()) {
    selectionTypes_ = std::move(found->second);
    offers_.erase(found);
  }
  selectionChanged_ = true;
}

// What is selected without a copy is not recorded: its offers go at once.
void WaylandClipboard::primarySelection(wl_proxy* offer) {
  if (!offer) return;
  offers_.erase(offer);
  protocol_->destroyOffer(offer);
}

void WaylandClipboard::finished() {
  protocol_->destroyDevice(device_);
  device_ = nullptr;
}

void WaylandClipboard::cancelled(wl_proxy* source) {
  providers_.erase(source);
  protocol_->destroySource(source);
  if (source == source_) {
    source_ = nullptr;
    ownSelection_ = nullptr;
  }
}

int WaylandClipboard::fileDescriptor() const { return wl_display_get_fd(display_); }

bool WaylandClipboard::isConnected() const { return wl_display_get_error(display_) == 0 && device_; }

bool WaylandClipboard::dispatch() {
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) return std::exchange(selectionChanged_, false);  // broken
  wl_display_flush(display_);
  pollfd descriptor{fileDescriptor(), POLLIN, 0};
  if (::poll(&descriptor, 1, 0) > 0) {
    wl_display_read_events(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  wl_display_dispatch_pending(display_);
  return std::exchange(selectionChanged_, false);
}

bool WaylandClipboard::catchUp() {
  const bool answered = wl_display_roundtrip(display_) >= 0;
  selectionChanged_ = false;
  return answered;
}

std::optional<QByteArray> WaylandClipboard::read(const std::string& mimeType, qsizetype limit) {
  abandonedLast_ = false;
  tooLargeLast_ = false;
  wl_proxy* const offer = selection_;
  if (!offer) return std::nullopt;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
  protocol_->receive(offer, mimeType.c_str(), pipe[1]);
  ::close(pipe[1]);
  wl_display_flush(display_);

  auto [bytes, tooLarge] = readPipePaced(pipe[0], limit);
  tooLargeLast_ = tooLarge;
  if (!bytes) {
    abandonedLast_ = !tooLarge;
    return std::nullopt;
  }
  // The compositor closes the pipe unwritten when the owner is gone; what it
  // sent before answering a round trip tells whether the selection went too.
  // A connection that broke never delivered the request at all.
  if (bytes->isEmpty()) {
    if (wl_display_roundtrip(display_) < 0 || selection_ != offer) {
      abandonedLast_ = true;
      return std::nullopt;
    }
  }
  return bytes;
}

bool WaylandClipboard::offer(const std::vector<std::string>& types, Provider provide) {
  if (!manager_ || !device_) return false;
  // The source it replaces is told so (cancelled) and goes then: destroyed
  // first, it would leave the clipboard empty for a moment. Each source is
  // served as it was offered until then.
  ownSelection_ = nullptr;
  source_ = protocol_->createSource(manager_, *this);
  for (const auto& type : types) protocol_->offerType(source_, type.c_str());
  providers_[source_] = std::move(provide);
  protocol_->setSelection(device_, source_);
  // The selection our request made is announced before the round trip ends,
  // and the last one announced is ours unless our source was replaced since.
  const unsigned before = selections_;
  if (wl_display_roundtrip(display_) < 0 || !source_ || selections_ == before) return false;
  ownSelection_ = selection_;
  return true;
}

// The bytes are made, and sent, on a thread of the transfer's own: a reader
// that stalls or trickles is left with what it has (TransferPace), and holds
// up nothing else meanwhile.
void WaylandClipboard::send(wl_proxy* source, const char* mimeType, int fd) {
  const auto provider = providers_.find(source);
  if (provider == providers_.end()) {
    writePipePaced(fd, {});
    return;
  }
  std::erase_if(serving_, [](const std::future<void>& transfer) {
    return transfer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto serve = [fd, provide = provider->second, type = std::string(mimeType)] { writePipePaced(fd, provide(type)); };
  try {
    serving_.push_back(std::async(std::launch::async, serve));
  } catch (const std::system_error&) {
    serve();  // no thread to be had (the process at its limit): served here, slower but served
  }
}

}  // namespace bm::qt
