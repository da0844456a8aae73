// A clipboard client of the standard data-control protocol only, to check the
// test compositor with from outside:
//
//   ext_clipboard types                   the selection's MIME types, one a line
//   ext_clipboard paste MIME              the selection's bytes of that type
//   ext_clipboard copy MIME TEXT          sets the selection, says "ready", serves
//                                         it until cancelled, then says "cancelled"
//   ext_clipboard copy-primary MIME TEXT  the same with the primary selection
//   ext_clipboard watch MIME N            for each of the next N selections, its
//                                         bytes of that type on a line, or "none"
//
// types and paste end with status 1 when there is no selection. Every command
// ends with status 3 when the compositor has no ext_data_control_manager_v1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"

struct client {
  struct wl_display *display;
  struct wl_seat *seat;
  struct ext_data_control_manager_v1 *manager;
  struct ext_data_control_offer_v1 *selection;
  int print_types;
  const char *watch_type;  // watching: the selections left to print
  int watch_left;
  const char *text;
  int cancelled;
};

static void registry_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                            uint32_t version) {
  (void)version;
  struct client *client = data;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !client->seat)
    client->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, ext_data_control_manager_v1_interface.name) == 0)
    client->manager = wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1);
}

static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {registry_global, registry_global_remove};

static void offer_offer(void *data, struct ext_data_control_offer_v1 *offer, const char *mime_type) {
  struct client *client = data;
  (void)offer;
  if (client->print_types) printf("%s\n", mime_type);
}

static const struct ext_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void *data, struct ext_data_control_device_v1 *device,
                              struct ext_data_control_offer_v1 *offer) {
  struct client *client = data;
  (void)device;
  ext_data_control_offer_v1_add_listener(offer, &offer_listener, client);
}

static int paste(struct client *client, const char *mime_type) {
  int fds[2];
  if (pipe(fds) != 0) return 5;
  ext_data_control_offer_v1_receive(client->selection, mime_type, fds[1]);
  close(fds[1]);
  wl_display_flush(client->display);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) fwrite(buffer, 1, (size_t)n, stdout);
  close(fds[0]);
  return n == 0 ? 0 : 5;
}

static void device_selection(void *data, struct ext_data_control_device_v1 *device,
                             struct ext_data_control_offer_v1 *offer) {
  struct client *client = data;
  (void)device;
  if (client->selection) ext_data_control_offer_v1_destroy(client->selection);
  client->selection = offer;
  if (client->watch_left > 0) {
    if (!offer || paste(client, client->watch_type) != 0) printf("none");
    printf("\n");
    fflush(stdout);
    client->watch_left--;
  }
}

static void device_finished(void *data, struct ext_data_control_device_v1 *device) {
  (void)data, (void)device;
  fprintf(stderr, "ext_clipboard: the data device is finished\n");
  exit(4);
}

static void device_primary_selection(void *data, struct ext_data_control_device_v1 *device,
                                     struct ext_data_control_offer_v1 *offer) {
  (void)data, (void)device, (void)offer;
}

static const struct ext_data_control_device_v1_listener device_listener = {device_data_offer, device_selection,
                                                                           device_finished, device_primary_selection};

static void source_send(void *data, struct ext_data_control_source_v1 *source, const char *mime_type, int32_t fd) {
  struct client *client = data;
  (void)source, (void)mime_type;
  size_t length = strlen(client->text), written = 0;
  while (written < length) {
    ssize_t n = write(fd, client->text + written, length - written);
    if (n <= 0) break;
    written += (size_t)n;
  }
  close(fd);
}

static void source_cancelled(void *data, struct ext_data_control_source_v1 *source) {
  struct client *client = data;
  (void)source;
  client->cancelled = 1;
}

static const struct ext_data_control_source_v1_listener source_listener = {source_send, source_cancelled};

int main(int argc, char *argv[]) {
  int types = argc == 2 && strcmp(argv[1], "types") == 0;
  int pasting = argc == 3 && strcmp(argv[1], "paste") == 0;
  int primary = argc == 4 && strcmp(argv[1], "copy-primary") == 0;
  int copying = primary || (argc == 4 && strcmp(argv[1], "copy") == 0);
  int watching = argc == 4 && strcmp(argv[1], "watch") == 0 && atoi(argv[3]) > 0;
  if (!types && !pasting && !copying && !watching) {
    fprintf(stderr, "usage: %s types | paste MIME | copy[-primary] MIME TEXT | watch MIME N\n", argv[0]);
    return 2;
  }
  struct client client = {.display = wl_display_connect(NULL), .print_types = types};
  if (!client.display) {
    fprintf(stderr, "ext_clipboard: no Wayland display\n");
    return 2;
  }
  if (watching) {
    client.watch_type = argv[2];
    client.watch_left = atoi(argv[3]);
  }
  wl_registry_add_listener(wl_display_get_registry(client.display), &registry_listener, &client);
  wl_display_roundtrip(client.display);
  if (!client.manager || !client.seat) {
    fprintf(stderr, "ext_clipboard: no ext_data_control_manager_v1 or no seat\n");
    return 3;
  }
  struct ext_data_control_device_v1 *device = ext_data_control_manager_v1_get_data_device(client.manager, client.seat);
  ext_data_control_device_v1_add_listener(device, &device_listener, &client);
  if (watching) {
    while (client.watch_left > 0 && wl_display_dispatch(client.display) != -1) {
    }
    return client.watch_left == 0 ? 0 : 5;
  }
  if (!copying) {
    wl_display_roundtrip(client.display);  // the current selection comes at once
    if (!client.selection) return 1;
    return types ? 0 : paste(&client, argv[2]);
  }
  client.text = argv[3];
  struct ext_data_control_source_v1 *source = ext_data_control_manager_v1_create_data_source(client.manager);
  ext_data_control_source_v1_add_listener(source, &source_listener, &client);
  ext_data_control_source_v1_offer(source, argv[2]);
  if (primary)
    ext_data_control_device_v1_set_primary_selection(device, source);
  else
    ext_data_control_device_v1_set_selection(device, source);
  wl_display_roundtrip(client.display);
  printf("ready\n");
  fflush(stdout);
  while (!client.cancelled && wl_display_dispatch(client.display) != -1) {
  }
  printf(client.cancelled ? "cancelled\n" : "disconnected\n");
  return client.cancelled ? 0 : 5;
}
