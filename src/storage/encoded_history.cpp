#include "storage/encoded_history.h"

#include "model/history_codec.h"

namespace bm {

Result<std::vector<std::string_view>> EncodedHistory::assemble(std::span<const ClipboardItem> items) {
  std::unordered_map<Uuid, std::string> kept;
  std::vector<const std::string*> encoded;
  encoded.reserve(items.size());
  for (const auto& item : items) {
    const auto [slot, fresh] = kept.try_emplace(item.id);
    if (!fresh) {
      byId_ = std::move(kept);  // what was moved out of byId_ is not lost
      return Error{"two entries share the id " + item.id.uuidString()};
    }
    if (const auto old = byId_.find(item.id); old != byId_.end()) {
      slot->second = std::move(old->second);
    } else if (auto text = encodeHistoryEntry(item)) {
      slot->second = std::move(text).value();
    } else {
      kept.erase(slot);
      byId_ = std::move(kept);
      return text.error();
    }
    encoded.push_back(&slot->second);
  }
  // Map nodes never move, so the views below stay valid after this.
  byId_ = std::move(kept);

  std::vector<std::string_view> pieces;
  pieces.reserve(2 * items.size() + 1);
  for (const std::string* entry : encoded) {
    pieces.emplace_back(pieces.empty() ? "[" : ",");
    pieces.emplace_back(*entry);
  }
  if (pieces.empty()) pieces.emplace_back("[");
  pieces.emplace_back("]");
  return pieces;
}

}  // namespace bm
