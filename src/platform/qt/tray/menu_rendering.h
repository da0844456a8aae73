#pragma once

#include <QIcon>

#include "platform/image.h"
#include "platform/menu.h"

class QMenu;

namespace bm::qt {

// The icon Qt draws for an image: the clipboard symbol from the theme (or
// our own), or the image's pixels.
QIcon iconFor(const Image& image);

// Fills `target` with the items of `menu`; choosing one runs its action.
// Titles are shown as they are: an "&" is not a mnemonic. Items of one radio
// group become one exclusive group of checkable actions.
void renderMenu(const Menu& menu, QMenu& target);

// Like renderMenu, but in a menu Qt exports to a StatusNotifierItem host the
// rendering it replaces stays, hidden, until the next one: a host names the
// item chosen by the id it was given, and may name one of the rendering it
// showed a moment ago (it tells "closed" before "clicked", or asked for the
// menu afresh while it showed the old one).
void renderMenuKeepingTheLast(const Menu& menu, QMenu& target);

// Whether two menus render alike and their items do the same: the same
// identifiers, titles, styles, states, keys and submenus, item by item.
// Images are not compared: an item's identifier stands for its picture.
bool rendersAlike(const Menu& a, const Menu& b);

}  // namespace bm::qt
