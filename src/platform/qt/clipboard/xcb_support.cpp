#include "platform/qt/clipboard/xcb_support.h"

#include <utility>

namespace bm::qt {

xcb_window_t createHiddenWindow(xcb_connection_t* connection, int screenNumber, uint32_t eventMask) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, 0, window, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
  return window;
}

xcb_atom_t AtomNames::atom(const std::string& name) {
  if (!atoms_.contains(name)) learnAtoms({name});
  const auto known = atoms_.find(name);
  return known != atoms_.end() ? known->second : xcb_atom_t{XCB_ATOM_NONE};
}

std::string AtomNames::nameOf(xcb_atom_t atom) {
  if (!names_.contains(atom)) learnNames({atom});
  const auto known = names_.find(atom);
  return known != names_.end() ? known->second : std::string();
}

void AtomNames::learnAtoms(const std::vector<std::string>& names) {
  std::vector<std::pair<const std::string*, xcb_intern_atom_cookie_t>> asked;
  for (const std::string& name : names)
    if (!atoms_.contains(name))
      asked.emplace_back(&name, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()));
  for (const auto& [name, cookie] : asked) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    if (reply && reply->atom != XCB_ATOM_NONE) keep(*name, reply->atom);
  }
}

void AtomNames::learnNames(const std::vector<xcb_atom_t>& atoms) {
  std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
  for (const xcb_atom_t atom : atoms)
    if (atom != XCB_ATOM_NONE && !names_.contains(atom)) asked.emplace_back(atom, xcb_get_atom_name(connection_, atom));
  for (const auto& [atom, cookie] : asked) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
    if (reply)
      keep(std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get()))),
           atom);
  }
}

void AtomNames::keep(const std::string& name, xcb_atom_t atom) {
  atoms_.emplace(name, atom);
  names_.emplace(atom, name);
}

}  // namespace bm::qt
