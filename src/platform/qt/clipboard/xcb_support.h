#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bm::qt {

// What our own X11 connections share: replies freed as xcb wants, event
// types, a window of our own and the atoms' names.

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

inline uint8_t eventType(const xcb_generic_event_t* event) { return event->response_type & 0x7f; }

// An invisible window on screen `screenNumber`, told the events of `eventMask`.
xcb_window_t createHiddenWindow(xcb_connection_t* connection, int screenNumber, uint32_t eventMask);

// Atoms by name and names by atom, each asked of the server once.
class AtomNames {
 public:
  explicit AtomNames(xcb_connection_t* connection) : connection_(connection) {}

  // XCB_ATOM_NONE when the server gave none.
  xcb_atom_t atom(const std::string& name);
  // Empty when the server knows no such atom.
  std::string nameOf(xcb_atom_t atom);
  // Those of `names` not met before, asked all at once: one round trip, not one each.
  void learnAtoms(const std::vector<std::string>& names);
  void learnNames(const std::vector<xcb_atom_t>& atoms);
  bool knows(xcb_atom_t atom) const { return names_.contains(atom); }

 private:
  void keep(const std::string& name, xcb_atom_t atom);

  xcb_connection_t* connection_;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_atom_t, std::string> names_;
};

}  // namespace bm::qt
