#include "platform/qt/clipboard/data_control.h"

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace bm::qt {
namespace {

// Each protocol's generated types and calls, under the names the table uses.
struct Ext {
  using Manager = ext_data_control_manager_v1;
  using Device = ext_data_control_device_v1;
  using Source = ext_data_control_source_v1;
  using Offer = ext_data_control_offer_v1;
  using DeviceListener = ext_data_control_device_v1_listener;
  using SourceListener = ext_data_control_source_v1_listener;
  using OfferListener = ext_data_control_offer_v1_listener;
  static constexpr std::string_view kName = "ext-data-control";
  static constexpr const wl_interface* kManager = &ext_data_control_manager_v1_interface;
  static constexpr auto getDevice = ext_data_control_manager_v1_get_data_device;
  static constexpr auto createSource = ext_data_control_manager_v1_create_data_source;
  static constexpr auto offerType = ext_data_control_source_v1_offer;
  static constexpr auto setSelection = ext_data_control_device_v1_set_selection;
  static constexpr auto receive = ext_data_control_offer_v1_receive;
  static constexpr auto listenToDevice = ext_data_control_device_v1_add_listener;
  static constexpr auto listenToSource = ext_data_control_source_v1_add_listener;
  static constexpr auto listenToOffer = ext_data_control_offer_v1_add_listener;
  static constexpr auto destroyManager = ext_data_control_manager_v1_destroy;
  static constexpr auto destroyDevice = ext_data_control_device_v1_destroy;
  static constexpr auto destroySource = ext_data_control_source_v1_destroy;
  static constexpr auto destroyOffer = ext_data_control_offer_v1_destroy;
  // The primary selection is in its first version.
  static constexpr std::uint32_t kVersion = 1;
};

struct Wlr {
  using Manager = zwlr_data_control_manager_v1;
  using Device = zwlr_data_control_device_v1;
  using Source = zwlr_data_control_source_v1;
  using Offer = zwlr_data_control_offer_v1;
  using DeviceListener = zwlr_data_control_device_v1_listener;
  using SourceListener = zwlr_data_control_source_v1_listener;
  using OfferListener = zwlr_data_control_offer_v1_listener;
  static constexpr std::string_view kName = "wlr-data-control";
  static constexpr const wl_interface* kManager = &zwlr_data_control_manager_v1_interface;
  static constexpr auto getDevice = zwlr_data_control_manager_v1_get_data_device;
  static constexpr auto createSource = zwlr_data_control_manager_v1_create_data_source;
  static constexpr auto offerType = zwlr_data_control_source_v1_offer;
  static constexpr auto setSelection = zwlr_data_control_device_v1_set_selection;
  static constexpr auto receive = zwlr_data_control_offer_v1_receive;
  static constexpr auto listenToDevice = zwlr_data_control_device_v1_add_listener;
  static constexpr auto listenToSource = zwlr_data_control_source_v1_add_listener;
  static constexpr auto listenToOffer = zwlr_data_control_offer_v1_add_listener;
  static constexpr auto destroyManager = zwlr_data_control_manager_v1_destroy;
  static constexpr auto destroyDevice = zwlr_data_control_device_v1_destroy;
  static constexpr auto destroySource = zwlr_data_control_source_v1_destroy;
  static constexpr auto destroyOffer = zwlr_data_control_offer_v1_destroy;
  // Version 1 has no primary selection, which a clipboard history leaves alone.
  static constexpr std::uint32_t kVersion = 1;
};

template <class P>
wl_proxy* proxy(P* object) {
  return reinterpret_cast<wl_proxy*>(object);
}

template <class P>
P* as(wl_proxy* object) {
  return reinterpret_cast<P*>(object);
}

DataControlEvents& eventsOf(void* data) { return *static_cast<DataControlEvents*>(data); }

template <class Protocol>
class DataControlOf final : public DataControlProtocol {
  using Manager = typename Protocol::Manager;
  using Device = typename Protocol::Device;
  using Source = typename Protocol::Source;
  using Offer = typename Protocol::Offer;

  // The compositor's events, handed on with the objects as proxies.
  static constexpr typename Protocol::OfferListener kOffer{
      [](void* data, Offer* offer, const char* type) { eventsOf(data).offerType(proxy(offer), type); }};
  static constexpr typename Protocol::DeviceListener kDevice{
      [](void* data, Device*, Offer* offer) {
        Protocol::listenToOffer(offer, &kOffer, data);
        eventsOf(data).dataOffer(proxy(offer));
      },
      [](void* data, Device*, Offer* offer) { eventsOf(data).selection(proxy(offer)); },
      [](void* data, Device*) { eventsOf(data).finished(); },
      [](void* data, Device*, Offer* offer) { eventsOf(data).primarySelection(proxy(offer)); }};
  static constexpr typename Protocol::SourceListener kSource{
      [](void* data, Source* source, const char* type, int32_t fd) { eventsOf(data).send(proxy(source), type, fd); },
      [](void* data, Source* source) { eventsOf(data).cancelled(proxy(source)); }};

 public:
  std::string_view name() const override { return Protocol::kName; }
  std::string_view globalInterface() const override { return Protocol::kManager->name; }

  wl_proxy* bindManager(wl_registry* registry, std::uint32_t global) const override {
    return static_cast<wl_proxy*>(wl_registry_bind(registry, global, Protocol::kManager, Protocol::kVersion));
  }
  wl_proxy* getDevice(wl_proxy* manager, wl_seat* seat, DataControlEvents& events) const override {
    Device* device = Protocol::getDevice(as<Manager>(manager), seat);
    Protocol::listenToDevice(device, &kDevice, &events);
    return proxy(device);
  }
  wl_proxy* createSource(wl_proxy* manager, DataControlEvents& events) const override {
    Source* source = Protocol::createSource(as<Manager>(manager));
    Protocol::listenToSource(source, &kSource, &events);
    return proxy(source);
  }
  void offerType(wl_proxy* source, const char* mimeType) const override {
    Protocol::offerType(as<Source>(source), mimeType);
  }
  void setSelection(wl_proxy* device, wl_proxy* source) const override {
    Protocol::setSelection(as<Device>(device), as<Source>(source));
  }
  void receive(wl_proxy* offer, const char* mimeType, int fd) const override {
    Protocol::receive(as<Offer>(offer), mimeType, fd);
  }

  void destroyManager(wl_proxy* manager) const override { Protocol::destroyManager(as<Manager>(manager)); }
  void destroyDevice(wl_proxy* device) const override { Protocol::destroyDevice(as<Device>(device)); }
  void destroySource(wl_proxy* source) const override { Protocol::destroySource(as<Source>(source)); }
  void destroyOffer(wl_proxy* offer) const override { Protocol::destroyOffer(as<Offer>(offer)); }
};

}  // namespace

const DataControlProtocol& DataControlProtocol::standard() {
  static const DataControlOf<Ext> protocol;
  return protocol;
}

const DataControlProtocol& DataControlProtocol::wlroots() {
  static const DataControlOf<Wlr> protocol;
  return protocol;
}

}  // namespace bm::qt
