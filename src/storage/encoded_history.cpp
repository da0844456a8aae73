#include "storage/encoded_history.h"

#include "model/history_codec.h"

namespace bm {
namespace {

bool isGiantText(const ClipboardItem& item) {
  const auto* text = std::get_if<TextContent>(&item.content);
  return text && text->text().size() > EncodedHistory::kKeptTextSize;
}

}  // namespace

Result<EncodedHistory::Document> EncodedHistory::assemble(std::span<const ClipboardItem> items) {
  std::unordered_map<Uuid, std::string> kept;
  Document document;
  document.entries_.reserve(items.size());
  for (const auto& item : items) {
    const auto [slot, fresh] = kept.try_emplace(item.id);
    if (!fresh) {
      byId_ = std::move(kept);  // what was moved out of byId_ is not lost
      return Error{"two entries share the id " + item.id.uuidString()};
    }
    if (isGiantText(item)) {
      kept.erase(slot);
      document.entries_.emplace_back(&item);
      continue;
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
    document.entries_.emplace_back(std::string_view(slot->second));
  }
  // Map nodes never move, so the views above stay valid after this.
  byId_ = std::move(kept);
  return document;
}

// Kept encodings go out together, as few writes as can be.
Status EncodedHistory::Document::writeTo(const files::PieceWriter& write) const {
  std::vector<std::string_view> pieces;
  pieces.reserve(2 * entries_.size() + 1);
  for (const auto& entry : entries_) {
    pieces.emplace_back(pieces.empty() && &entry == &entries_.front() ? "[" : ",");
    if (const auto* encoded = std::get_if<std::string_view>(&entry)) {
      pieces.push_back(*encoded);
      continue;
    }
    if (!write(pieces)) return {};
    pieces.clear();
    const auto& item = *std::get<const ClipboardItem*>(entry);
    const Status encoded =
        encodeHistoryEntryInPieces(item, [&](std::string_view piece) { return write(std::span(&piece, 1)); });
    if (!encoded) return encoded;
  }
  if (entries_.empty()) pieces.emplace_back("[");
  pieces.emplace_back("]");
  write(pieces);
  return {};
}

}  // namespace bm
