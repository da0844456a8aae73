#pragma once

#include <QtGlobal>
#include <filesystem>

#include "platform/console.h"
#include "platform/qt/clipboard/mime_pasteboard.h"

namespace bm::qt {

// The most one copy may bring in, in MiB: the settings file's
// "MaximumCopySize" when it is a whole number above zero, else the smaller of
// 1 GiB and a quarter of physical memory. Any other value set there is said
// once on `console`, and the default applies.
qint64 maximumCopySizeMiB(const std::filesystem::path& settingsFile, Console& console);

// That ceiling, saying on `console` each copy it gives up.
MimePasteboard::CopyCeiling copyCeiling(qint64 mebibytes, Console& console);

}  // namespace bm::qt
