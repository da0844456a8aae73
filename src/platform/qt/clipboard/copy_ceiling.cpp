#include "platform/qt/clipboard/copy_ceiling.h"

#include <unistd.h>

#include <QSettings>
#include <algorithm>
#include <string>

namespace bm::qt {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kLargestDefaultMiB = 1024;
constexpr const char* kKey = "MaximumCopySize";

qint64 defaultMiB() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kLargestDefaultMiB;
  return std::clamp<qint64>(static_cast<qint64>(pages) / 4 * pageSize / kMiB, 1, kLargestDefaultMiB);
}

}  // namespace

qint64 maximumCopySizeMiB(const std::filesystem::path& settingsFile, Console& console) {
  const QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
  const QVariant set = settings.value(kKey);
  if (!set.isValid()) return defaultMiB();
  bool number = false;
  const qint64 mebibytes = set.toString().trimmed().toLongLong(&number);
  // Past this, the ceiling in bytes would not fit a size.
  if (number && mebibytes > 0 && mebibytes <= TransferPace::kNoLimit / kMiB) return mebibytes;
  const qint64 fallback = defaultMiB();
  console.printLine(std::string(kKey) + " in " + settingsFile.filename().string() + " is \"" +
                    set.toString().toStdString() + "\", not a whole number of MB above zero: copies up to " +
                    std::to_string(fallback) + " MB are recorded.");
  return fallback;
}

MimePasteboard::CopyCeiling copyCeiling(qint64 mebibytes, Console& console) {
  return {mebibytes * kMiB, [&console, mebibytes] {
            console.printLine("Clipboard copy larger than " + std::to_string(mebibytes) + " MB not recorded");
          }};
}

}  // namespace bm::qt
