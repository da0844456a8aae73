#pragma once

#include <cstdint>
#include <string_view>

struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace bm::qt {

// What a compositor tells a data-control client, whichever protocol carries it.
class DataControlEvents {
 public:
  virtual void dataOffer(wl_proxy* offer) = 0;
  virtual void offerType(wl_proxy* offer, const char* mimeType) = 0;
  virtual void selection(wl_proxy* offer) = 0;         // null: none
  virtual void primarySelection(wl_proxy* offer) = 0;  // null: none
  virtual void finished() = 0;
  virtual void send(wl_proxy* source, const char* mimeType, int fd) = 0;
  virtual void cancelled(wl_proxy* source) = 0;

 protected:
  ~DataControlEvents() = default;
};

// One of the two data-control protocols: the standard ext-data-control and
// wlroots' older one. They have the same requests and events, in the same
// order and with the same meaning, so one client speaks either through this
// table; their objects are plain proxies to it.
class DataControlProtocol {
 public:
  // The standard one first: compositors that offer both mean to drop the other.
  static const DataControlProtocol& standard();
  static const DataControlProtocol& wlroots();

  // "ext-data-control" or "wlr-data-control", as users and bug reports name it.
  virtual std::string_view name() const = 0;
  // The manager's global, as the registry announces it.
  virtual std::string_view globalInterface() const = 0;

  virtual wl_proxy* bindManager(wl_registry* registry, std::uint32_t global) const = 0;
  // The device and the sources report to `events`, as do the offers the device introduces.
  virtual wl_proxy* getDevice(wl_proxy* manager, wl_seat* seat, DataControlEvents& events) const = 0;
  virtual wl_proxy* createSource(wl_proxy* manager, DataControlEvents& events) const = 0;
  virtual void offerType(wl_proxy* source, const char* mimeType) const = 0;
  virtual void setSelection(wl_proxy* device, wl_proxy* source) const = 0;
  virtual void receive(wl_proxy* offer, const char* mimeType, int fd) const = 0;

  virtual void destroyManager(wl_proxy* manager) const = 0;
  virtual void destroyDevice(wl_proxy* device) const = 0;
  virtual void destroySource(wl_proxy* source) const = 0;
  virtual void destroyOffer(wl_proxy* offer) const = 0;

 protected:
  ~DataControlProtocol() = default;
};

}  // namespace bm::qt
