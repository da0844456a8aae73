// A clipboard client of the standard data-control protocol only, to check the
// test compositor with from outside:
//
//   ext_clipboard [--primary] types           the selection's MIME types, one a line
//   ext_clipboard [--primary] paste MIME      the selection's bytes of that type
//   ext_clipboard [--primary] copy MIME TEXT  sets the selection, says "ready", serves
//                                             it until cancelled, then says "cancelled"
//   ext_clipboard [--primary] watch MIME N    for each of the next N selections, its
//                                             bytes of that type on a line, or "none"
//
// With --primary each works on the primary selection instead, and the other
// selection's events are ignored. types and paste end with status 1 when there
// is no selection. Every command ends with status 3 when the compositor has no
// ext_data_control_manager_v1.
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
  int primary;  // works on the primary selection
  struct ext_data_control_offer_v1 *selection;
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

// Each offer's types, one a line, kept until it is destroyed: both
// selections' offers are introduced before either is announced.
struct offer_types {
  char *lines;
  size_t length;
  FILE *stream;
};

static void offer_offer(void *data, struct ext_data_control_offer_v1 *offer, const char *mime_type) {
  struct offer_types *types = data;
  (void)offer;
  fprintf(types->stream, "%s\n", mime_type);
}

static const struct ext_data_control_offer_v1_listener offer_listener = {offer_offer};

static void device_data_offer(void *data, struct ext_data_control_device_v1 *device,
                              struct ext_data_control_offer_v1 *offer) {
  (void)data, (void)device;
  struct offer_types *types = calloc(1, sizeof *types);
  if (!types || !(types->stream = open_memstream(&types->lines, &types->length))) {
    fprintf(stderr, "ext_clipboard: out of memory\n");
    exit(5);
  }
  ext_data_control_offer_v1_add_listener(offer, &offer_listener, types);
}

static const char *offer_type_lines(struct ext_data_control_offer_v1 *offer) {
  struct offer_types *types = ext_data_control_offer_v1_get_user_data(offer);
  fflush(types->stream);
  return types->lines;
}

static void offer_destroy(struct ext_data_control_offer_v1 *offer) {
  if (!offer) return;
  struct offer_types *types = ext_data_control_offer_v1_get_user_data(offer);
  fclose(types->stream);
  free(types->lines);
  free(types);
  ext_data_control_offer_v1_destroy(offer);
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

static void selected(struct client *client, struct ext_data_control_offer_v1 *offer) {
  offer_destroy(client->selection);
  client->selection = offer;
  if (client->watch_left > 0) {
    if (!offer || paste(client, client->watch_type) != 0) printf("none");
    printf("\n");
    fflush(stdout);
    client->watch_left--;
  }
}

static void device_selection(void *data, struct ext_data_control_device_v1 *device,
                             struct ext_data_control_offer_v1 *offer) {
  struct client *client = data;
  (void)device;
  if (client->primary)
    offer_destroy(offer);
  else
    selected(client, offer);
}

static void device_finished(void *data, struct ext_data_control_device_v1 *device) {
  (void)data, (void)device;
  fprintf(stderr, "ext_clipboard: the data device is finished\n");
  exit(4);
}

static void device_primary_selection(void *data, struct ext_data_control_device_v1 *device,
                                     struct ext_data_control_offer_v1 *offer) {
  struct client *client = data;
  (void)device;
  if (client->primary)
    selected(client, offer);
  else
    offer_destroy(offer);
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
  const char *program = argv[0];
  int primary = argc > 1 && strcmp(argv[1], "--primary") == 0;
  argc -= primary, argv += primary;
  int types = argc == 2 && strcmp(argv[1], "types") == 0;
  int pasting = argc == 3 && strcmp(argv[1], "paste") == 0;
  int copying = argc == 4 && strcmp(argv[1], "copy") == 0;
  int watching = argc == 4 && strcmp(argv[1], "watch") == 0 && atoi(argv[3]) > 0;
  if (!types && !pasting && !copying && !watching) {
    fprintf(stderr, "usage: %s [--primary] types | paste MIME | copy MIME TEXT | watch MIME N\n", program);
    return 2;
  }
  struct client client = {.display = wl_display_connect(NULL), .primary = primary};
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
    if (!types) return paste(&client, argv[2]);
    fputs(offer_type_lines(client.selection), stdout);
    return 0;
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
