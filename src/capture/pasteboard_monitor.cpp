#include "app/app_delegate.h"

#include <utility>

namespace bm {
namespace {
constexpr const char* kLastChangeCountKey = "LastChangeCount";
constexpr const char* kCrashedChangeLine =
    "Clipboard copy not recorded: recording it made Brindlemux crash the last time.";
}

void AppDelegate::checkClipboard() {
  Pasteboard& pasteboard = platform_.generalPasteboard();
  const std::int64_t changeCount = pasteboard.changeCount();
  UserDefaults& defaults = platform_.standardUserDefaults();
  if (changeCount == defaults.integerForKey(kLastChangeCountKey)) return;

  cancelPreviewTimer();
  if (std::exchange(crashedChange_, std::nullopt) == changeCount) {
    platform_.console().printLine(kCrashedChangeLine);
  } else {
    platform_.crashNote().arm(changeCount);
    captureContent(pasteboard);
    platform_.crashNote().disarm();
  }
  // Counted once its capture is done and saved, whatever came of it: a kill
  // before then leaves the change to be captured at the next launch.
  defaults.setInteger(kLastChangeCountKey, changeCount);
}

// Never checked inside the report: Qt reports this application's own writes
// synchronously, and restoring writes more than once inside restoreItem,
// which must not see the history change under it. Reports that come before
// the posted check runs share it; the check finds each change once.
void AppDelegate::pasteboardDidChange() {
  if (postedCheck && postedCheck->isValid()) return;
  postedCheck = platform_.mainLoop().scheduleTimer(0, /*repeats=*/false, [weak = weak_from_this()](Timer&) {
    if (auto self = weak.lock()) self->checkClipboard();
  });
}

}  // namespace bm
