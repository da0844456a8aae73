#include "platform/qt/clipboard/capture_reads.h"

#include <algorithm>

namespace bm::qt {
namespace {

bool contains(const std::vector<std::string>& types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// An image that does not decode lets capture go on to the text: that rare
// miss is read when capture asks.
void readAsCaptureWill(Pasteboard& pasteboard) {
  const auto types = pasteboard.types();
  if (contains(types, kConcealedType) || contains(types, kTransientType)) return;
  const bool hinted = contains(types, kPasswordManagerHintType);
  if (hinted && pasteboard.dataForType(kPasswordManagerHintType) == bytesOf("secret")) return;
  if (!pasteboard.readUrls().empty()) return;
  if (pasteboard.dataForType(kPasteboardTypeTIFF)) return;
  if (contains(types, kPasteboardTypeChromiumSourceURL) && contains(types, kPasteboardTypeHTML)) {
    const auto sourceUrl = pasteboard.stringForType(kPasteboardTypeChromiumSourceURL);
    if (sourceUrl && sourceUrl->find(kFigmaHost) != std::string::npos) {
      pasteboard.stringForType(kPasteboardTypeString);
      for (const auto& type : types) pasteboard.dataForType(type);
      return;
    }
  }
  if (pasteboard.stringForType(kPasteboardTypeString)) return;
  if (const auto type = pasteboard.availableTypeFromArray(types)) pasteboard.dataForType(*type);
}

}  // namespace bm::qt
