#pragma once

#include "platform/pasteboard.h"

namespace bm::qt {

// Makes on `pasteboard` the reads that the application's capture of its
// change will make, in capture's order: the types; a password manager's
// mark; the files; the image; a browser copy kept whole (every type); the
// text; else the first type's bytes. Each stops where capture would, so a
// 200 MB text is read in one flavour only. Run where waiting on the owner
// does no harm, on a pasteboard that keeps what it read.
void readAsCaptureWill(Pasteboard& pasteboard);

}  // namespace bm::qt
