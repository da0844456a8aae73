// A headless Wayland compositor for the desktop tests. It offers the standard
// data-control protocol (ext_data_control_manager_v1), which no Debian 12
// compositor has, beside wlroots' own (zwlr_data_control_manager_v1). Both
// work on the selection and the primary selection of one seat, "seat0", so a
// copy made through either is read through the other, and the selection
// through wl_data_device too.
//
// It has one 1280x800 headless output, a seat with a keyboard and no input
// devices, and XWayland started at once with its window manager on the seat.
// X clients run, but do not share the Wayland clipboard: wlroots' XWayland
// passes it only to a focused X window, and nothing here gives focus.
// --ext-only-for PREFIX hides wlroots' data-control from every client whose
// process name starts with PREFIX, as on desktops that offer only the
// standard protocol (Plasma 6.5). It has no shell and draws nothing.
//
// Written in C: wlroots 0.15's headers are not valid C++.
//
//   test_compositor [--ext-only-for PREFIX]...
//
// Once XWayland is up it prints "ready WAYLAND_DISPLAY=NAME DISPLAY=:N", the
// socket's name in $XDG_RUNTIME_DIR and the X display. SIGTERM or SIGINT end it.
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <wayland-server-core.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/render/allocator.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_data_control_v1.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_primary_selection.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/util/log.h>
#include <wlr/xwayland.h>

#include "ext-data-control-v1-server-protocol.h"

enum { MAX_PREFIXES = 8 };

struct server {
  struct wl_display *display;
  struct wlr_backend *backend;
  struct wlr_renderer *renderer;
  struct wlr_allocator *allocator;
  struct wlr_seat *seat;
  struct wlr_data_control_manager_v1 *wlr_data_control;
  struct wlr_xwayland *xwayland;
  const char *socket;
  const char *ext_only[MAX_PREFIXES];
  int ext_only_count;
  struct wl_listener new_output;
  struct wl_listener request_set_selection;
  struct wl_listener request_set_primary_selection;
  struct wl_listener xwayland_ready;
};

// The standard protocol's objects. A source is a wlr_data_source, or a
// wlr_primary_selection_source once it is set as the primary selection, so the
// seat keeps it like any other; offers read whatever source is the seat's
// selection, or primary selection, while they are current.

struct ext_source {
  struct wlr_data_source base;
  struct wlr_primary_selection_source primary;  // what the seat keeps if set as primary
  struct wl_resource *resource;                 // NULL once the client destroyed it
  bool used;                                    // given to a set request: no more offers
  bool is_primary;                              // given to set_primary_selection
};

struct ext_device {
  struct wl_resource *resource;
  struct wlr_seat *seat;              // NULL once the seat is gone
  struct wl_resource *offer;          // the current selection's offer
  struct wl_resource *primary_offer;  // the current primary selection's offer
  struct wl_listener seat_destroy;
  struct wl_listener set_selection;
  struct wl_listener set_primary_selection;
};

static void destroy_resource(struct wl_client *client, struct wl_resource *resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static void ext_source_send_to(struct ext_source *source, const char *mime_type, int32_t fd) {
  if (source->resource) ext_data_control_source_v1_send_send(source->resource, mime_type, fd);
  close(fd);  // the event carries a copy
}

static void ext_source_send(struct wlr_data_source *base, const char *mime_type, int32_t fd) {
  struct ext_source *source = wl_container_of(base, source, base);
  ext_source_send_to(source, mime_type, fd);
}

// The seat let go of the source (another selection, or the client destroyed it).
static void ext_source_destroy(struct wlr_data_source *base) {
  struct ext_source *source = wl_container_of(base, source, base);
  if (source->resource) {
    ext_data_control_source_v1_send_cancelled(source->resource);
    wl_resource_set_user_data(source->resource, NULL);
  }
  free(source);
}

static const struct wlr_data_source_impl ext_source_impl = {
    .send = ext_source_send,
    .destroy = ext_source_destroy,
};

static void ext_primary_send(struct wlr_primary_selection_source *primary, const char *mime_type, int fd) {
  struct ext_source *source = wl_container_of(primary, source, primary);
  ext_source_send_to(source, mime_type, fd);
}

// The seat let go of the primary selection: the source goes as it would from the clipboard.
static void ext_primary_destroy(struct wlr_primary_selection_source *primary) {
  struct ext_source *source = wl_container_of(primary, source, primary);
  wlr_data_source_destroy(&source->base);
}

static const struct wlr_primary_selection_source_impl ext_primary_impl = {
    .send = ext_primary_send,
    .destroy = ext_primary_destroy,
};

// The source as a primary selection, with the types it was offered in.
static struct wlr_primary_selection_source *ext_source_as_primary(struct ext_source *source) {
  wlr_primary_selection_source_init(&source->primary, &ext_primary_impl);
  source->primary.mime_types = source->base.mime_types;
  wl_array_init(&source->base.mime_types);
  source->is_primary = true;
  return &source->primary;
}

static void ext_source_offer(struct wl_client *client, struct wl_resource *resource, const char *mime_type) {
  struct ext_source *source = wl_resource_get_user_data(resource);
  if (!source) return;  // cancelled
  if (source->used) {
    wl_resource_post_error(resource, EXT_DATA_CONTROL_SOURCE_V1_ERROR_INVALID_OFFER,
                           "offer after the source was set as a selection");
    return;
  }
  char *copy = strdup(mime_type);
  char **slot = copy ? wl_array_add(&source->base.mime_types, sizeof *slot) : NULL;
  if (!slot) {
    free(copy);
    wl_client_post_no_memory(client);
    return;
  }
  *slot = copy;  // freed with the source by wlroots
}

static void ext_source_resource_destroyed(struct wl_resource *resource) {
  struct ext_source *source = wl_resource_get_user_data(resource);
  if (!source) return;
  source->resource = NULL;
  // If it is a selection, the seat drops it: that selection becomes none.
  if (source->is_primary)
    wlr_primary_selection_source_destroy(&source->primary);
  else
    wlr_data_source_destroy(&source->base);
}

static const struct ext_data_control_source_v1_interface ext_source_requests = {
    .offer = ext_source_offer,
    .destroy = destroy_resource,
};

static void ext_offer_receive(struct wl_client *client, struct wl_resource *resource, const char *mime_type,
                              int32_t fd) {
  (void)client;
  struct ext_device *device = wl_resource_get_user_data(resource);
  struct wlr_seat *seat = device ? device->seat : NULL;
  if (seat && resource == device->offer && seat->selection_source)
    wlr_data_source_send(seat->selection_source, mime_type, fd);
  else if (seat && resource == device->primary_offer && seat->primary_selection_source)
    wlr_primary_selection_source_send(seat->primary_selection_source, mime_type, fd);
  else
    close(fd);  // an old offer: the reader sees end of file
}

static void ext_offer_resource_destroyed(struct wl_resource *resource) {
  struct ext_device *device = wl_resource_get_user_data(resource);
  if (device && device->offer == resource) device->offer = NULL;
  if (device && device->primary_offer == resource) device->primary_offer = NULL;
}

static const struct ext_data_control_offer_v1_interface ext_offer_requests = {
    .receive = ext_offer_receive,
    .destroy = destroy_resource,
};

// An offer is live only while it is its device's current one of its kind.
static void ext_device_drop_offer(struct wl_resource **offer) {
  if (*offer) wl_resource_set_user_data(*offer, NULL);
  *offer = NULL;
}

static void ext_device_drop_offers(struct ext_device *device) {
  ext_device_drop_offer(&device->offer);
  ext_device_drop_offer(&device->primary_offer);
}

// Replaces the device's offer in `slot` with one of `mime_types`, introduced
// with its types; NULL, for the caller to announce, when there is no source.
static struct wl_resource *ext_device_new_offer(struct ext_device *device, struct wl_resource **slot,
                                                struct wl_array *mime_types) {
  ext_device_drop_offer(slot);
  if (!mime_types) return NULL;
  struct wl_client *client = wl_resource_get_client(device->resource);
  struct wl_resource *offer =
      wl_resource_create(client, &ext_data_control_offer_v1_interface, wl_resource_get_version(device->resource), 0);
  if (!offer) {
    wl_client_post_no_memory(client);
    return NULL;
  }
  wl_resource_set_implementation(offer, &ext_offer_requests, device, ext_offer_resource_destroyed);
  *slot = offer;
  ext_data_control_device_v1_send_data_offer(device->resource, offer);
  char **mime_type;
  wl_array_for_each(mime_type, mime_types) ext_data_control_offer_v1_send_offer(offer, *mime_type);
  return offer;
}

static void ext_device_send_selection(struct ext_device *device) {
  struct wlr_data_source *source = device->seat->selection_source;
  ext_data_control_device_v1_send_selection(
      device->resource, ext_device_new_offer(device, &device->offer, source ? &source->mime_types : NULL));
}

static void ext_device_send_primary_selection(struct ext_device *device) {
  struct wlr_primary_selection_source *source = device->seat->primary_selection_source;
  ext_data_control_device_v1_send_primary_selection(
      device->resource, ext_device_new_offer(device, &device->primary_offer, source ? &source->mime_types : NULL));
}

static void ext_device_handle_set_selection(struct wl_listener *listener, void *data) {
  (void)data;
  struct ext_device *device = wl_container_of(listener, device, set_selection);
  ext_device_send_selection(device);
}

static void ext_device_handle_set_primary_selection(struct wl_listener *listener, void *data) {
  (void)data;
  struct ext_device *device = wl_container_of(listener, device, set_primary_selection);
  ext_device_send_primary_selection(device);
}

static void ext_device_stop_listening(struct ext_device *device) {
  wl_list_remove(&device->seat_destroy.link);
  wl_list_remove(&device->set_selection.link);
  wl_list_remove(&device->set_primary_selection.link);
}

static void ext_device_handle_seat_destroy(struct wl_listener *listener, void *data) {
  (void)data;
  struct ext_device *device = wl_container_of(listener, device, seat_destroy);
  ext_data_control_device_v1_send_finished(device->resource);
  ext_device_drop_offers(device);
  ext_device_stop_listening(device);
  wl_list_init(&device->seat_destroy.link);
  wl_list_init(&device->set_selection.link);
  wl_list_init(&device->set_primary_selection.link);
  device->seat = NULL;
}

// A source may be set once, as one selection or the other.
static struct ext_source *ext_take_source(struct wl_resource *device_resource, struct wl_resource *source_resource) {
  struct ext_source *source = wl_resource_get_user_data(source_resource);
  if (!source || source->used) {
    wl_resource_post_error(device_resource, EXT_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE, "the source was set before");
    return NULL;
  }
  source->used = true;
  return source;
}

static void ext_device_set_selection(struct wl_client *client, struct wl_resource *resource,
                                     struct wl_resource *source_resource) {
  struct ext_device *device = wl_resource_get_user_data(resource);
  struct ext_source *source = NULL;
  if (source_resource && !(source = ext_take_source(resource, source_resource))) return;
  if (!device->seat) {
    if (source) wlr_data_source_destroy(&source->base);
    return;
  }
  wlr_seat_set_selection(device->seat, source ? &source->base : NULL,
                         wl_display_next_serial(wl_client_get_display(client)));
}

static void ext_device_set_primary_selection(struct wl_client *client, struct wl_resource *resource,
                                             struct wl_resource *source_resource) {
  struct ext_device *device = wl_resource_get_user_data(resource);
  struct ext_source *source = NULL;
  if (source_resource && !(source = ext_take_source(resource, source_resource))) return;
  struct wlr_primary_selection_source *primary = source ? ext_source_as_primary(source) : NULL;
  if (!device->seat) {
    wlr_primary_selection_source_destroy(primary);
    return;
  }
  wlr_seat_set_primary_selection(device->seat, primary, wl_display_next_serial(wl_client_get_display(client)));
}

static void ext_device_resource_destroyed(struct wl_resource *resource) {
  struct ext_device *device = wl_resource_get_user_data(resource);
  ext_device_drop_offers(device);
  ext_device_stop_listening(device);
  free(device);
}

static const struct ext_data_control_device_v1_interface ext_device_requests = {
    .set_selection = ext_device_set_selection,
    .destroy = destroy_resource,
    .set_primary_selection = ext_device_set_primary_selection,
};

static void ext_manager_create_data_source(struct wl_client *client, struct wl_resource *resource, uint32_t id) {
  struct ext_source *source = calloc(1, sizeof *source);
  if (!source) {
    wl_client_post_no_memory(client);
    return;
  }
  wlr_data_source_init(&source->base, &ext_source_impl);
  source->resource =
      wl_resource_create(client, &ext_data_control_source_v1_interface, wl_resource_get_version(resource), id);
  if (!source->resource) {
    free(source);
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(source->resource, &ext_source_requests, source, ext_source_resource_destroyed);
}

static void ext_manager_get_data_device(struct wl_client *client, struct wl_resource *resource, uint32_t id,
                                        struct wl_resource *seat_resource) {
  struct ext_device *device = calloc(1, sizeof *device);
  if (!device) {
    wl_client_post_no_memory(client);
    return;
  }
  device->resource =
      wl_resource_create(client, &ext_data_control_device_v1_interface, wl_resource_get_version(resource), id);
  if (!device->resource) {
    free(device);
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(device->resource, &ext_device_requests, device, ext_device_resource_destroyed);
  wl_list_init(&device->seat_destroy.link);
  wl_list_init(&device->set_selection.link);
  wl_list_init(&device->set_primary_selection.link);
  struct wlr_seat_client *seat_client = wlr_seat_client_from_resource(seat_resource);
  if (!seat_client) {
    ext_data_control_device_v1_send_finished(device->resource);
    return;
  }
  device->seat = seat_client->seat;
  device->seat_destroy.notify = ext_device_handle_seat_destroy;
  wl_signal_add(&device->seat->events.destroy, &device->seat_destroy);
  device->set_selection.notify = ext_device_handle_set_selection;
  wl_signal_add(&device->seat->events.set_selection, &device->set_selection);
  device->set_primary_selection.notify = ext_device_handle_set_primary_selection;
  wl_signal_add(&device->seat->events.set_primary_selection, &device->set_primary_selection);
  ext_device_send_selection(device);
  ext_device_send_primary_selection(device);
}

static const struct ext_data_control_manager_v1_interface ext_manager_requests = {
    .create_data_source = ext_manager_create_data_source,
    .get_data_device = ext_manager_get_data_device,
    .destroy = destroy_resource,
};

static void ext_manager_bind(struct wl_client *client, void *data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource *resource = wl_resource_create(client, &ext_data_control_manager_v1_interface, version, id);
  if (!resource) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(resource, &ext_manager_requests, NULL, NULL);
}

// The compositor's part.

static bool process_name_starts_with(pid_t pid, const char *prefix) {
  char path[64], name[64] = "";
  snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
  FILE *file = fopen(path, "r");
  if (!file) return false;
  bool got = fgets(name, sizeof name, file) != NULL;
  fclose(file);
  return got && strncmp(name, prefix, strlen(prefix)) == 0;
}

static bool global_filter(const struct wl_client *client, const struct wl_global *global, void *data) {
  struct server *server = data;
  if (global != server->wlr_data_control->global) return true;
  pid_t pid;
  uid_t uid;
  gid_t gid;
  wl_client_get_credentials((struct wl_client *)client, &pid, &uid, &gid);
  for (int i = 0; i < server->ext_only_count; i++) {
    if (process_name_starts_with(pid, server->ext_only[i])) {
      wlr_log(WLR_INFO, "hiding wlroots' data-control from process %d", (int)pid);
      return false;
    }
  }
  return true;
}

static void handle_new_output(struct wl_listener *listener, void *data) {
  struct server *server = wl_container_of(listener, server, new_output);
  struct wlr_output *output = data;
  wlr_output_init_render(output, server->allocator, server->renderer);
  wlr_output_enable(output, true);
  if (!wlr_output_commit(output)) wlr_log(WLR_ERROR, "could not turn the output on");
  wlr_output_create_global(output);
}

// Every client may set either selection, with or without focus.
static void handle_request_set_selection(struct wl_listener *listener, void *data) {
  struct server *server = wl_container_of(listener, server, request_set_selection);
  struct wlr_seat_request_set_selection_event *event = data;
  wlr_seat_set_selection(server->seat, event->source, event->serial);
}

static void handle_request_set_primary_selection(struct wl_listener *listener, void *data) {
  struct server *server = wl_container_of(listener, server, request_set_primary_selection);
  struct wlr_seat_request_set_primary_selection_event *event = data;
  wlr_seat_set_primary_selection(server->seat, event->source, event->serial);
}

static void handle_xwayland_ready(struct wl_listener *listener, void *data) {
  (void)data;
  struct server *server = wl_container_of(listener, server, xwayland_ready);
  printf("ready WAYLAND_DISPLAY=%s DISPLAY=%s\n", server->socket, server->xwayland->display_name);
  fflush(stdout);
}

static int handle_signal(int signal_number, void *data) {
  (void)signal_number;
  wl_display_terminate(data);
  return 0;
}

int main(int argc, char *argv[]) {
  struct server server = {0};
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--ext-only-for") == 0 && i + 1 < argc && server.ext_only_count < MAX_PREFIXES) {
      server.ext_only[server.ext_only_count++] = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--ext-only-for PREFIX]...\n", argv[0]);
      return 2;
    }
  }
  wlr_log_init(WLR_INFO, NULL);
  // A reader that goes away mid-transfer must not end the compositor.
  signal(SIGPIPE, SIG_IGN);

  server.display = wl_display_create();
  struct wl_event_loop *loop = wl_display_get_event_loop(server.display);
  struct wl_event_source *sigterm = wl_event_loop_add_signal(loop, SIGTERM, handle_signal, server.display);
  struct wl_event_source *sigint = wl_event_loop_add_signal(loop, SIGINT, handle_signal, server.display);

  server.backend = wlr_headless_backend_create(server.display);
  server.renderer = server.backend ? wlr_renderer_autocreate(server.backend) : NULL;
  server.allocator = server.renderer ? wlr_allocator_autocreate(server.backend, server.renderer) : NULL;
  if (!server.allocator || !wlr_renderer_init_wl_display(server.renderer, server.display)) {
    wlr_log(WLR_ERROR, "no headless backend, renderer or allocator");
    return 1;
  }
  struct wlr_compositor *compositor = wlr_compositor_create(server.display, server.renderer);
  wlr_data_device_manager_create(server.display);
  server.wlr_data_control = wlr_data_control_manager_v1_create(server.display);
  wl_global_create(server.display, &ext_data_control_manager_v1_interface, 1, NULL, ext_manager_bind);
  wl_display_set_global_filter(server.display, global_filter, &server);

  server.seat = wlr_seat_create(server.display, "seat0");
  wlr_seat_set_capabilities(server.seat, WL_SEAT_CAPABILITY_KEYBOARD);
  server.request_set_selection.notify = handle_request_set_selection;
  wl_signal_add(&server.seat->events.request_set_selection, &server.request_set_selection);
  server.request_set_primary_selection.notify = handle_request_set_primary_selection;
  wl_signal_add(&server.seat->events.request_set_primary_selection, &server.request_set_primary_selection);

  server.new_output.notify = handle_new_output;
  wl_signal_add(&server.backend->events.new_output, &server.new_output);
  wlr_headless_add_output(server.backend, 1280, 800);

  server.socket = wl_display_add_socket_auto(server.display);
  if (!server.socket || !wlr_backend_start(server.backend)) {
    wlr_log(WLR_ERROR, "no Wayland socket, or the backend did not start");
    return 1;
  }
  // Started now rather than on the first X client, so the display exists.
  server.xwayland = wlr_xwayland_create(server.display, compositor, false);
  if (!server.xwayland) {
    wlr_log(WLR_ERROR, "XWayland did not start");
    return 1;
  }
  wlr_xwayland_set_seat(server.xwayland, server.seat);
  server.xwayland_ready.notify = handle_xwayland_ready;
  wl_signal_add(&server.xwayland->events.ready, &server.xwayland_ready);

  wl_display_run(server.display);

  wl_list_remove(&server.xwayland_ready.link);
  wlr_xwayland_destroy(server.xwayland);
  wl_event_source_remove(sigterm);
  wl_event_source_remove(sigint);
  wl_display_destroy_clients(server.display);
  wl_display_destroy(server.display);
  wlr_allocator_destroy(server.allocator);
  wlr_renderer_destroy(server.renderer);
  return 0;
}
