#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/clipboard_item.h"
#include "platform/result.h"
#include "shared/files.h"

namespace bm {

// The history document put together from each entry's encoded form.
// Entries never change once made, so an entry is encoded once and its text
// kept, by id, for as long as it is among the entries saved; nothing else is
// kept. A text past kKeptTextSize is the exception: kept, its encoding would
// double what the entry costs to hold, so it is encoded afresh at each save,
// a piece at a time as it is written. The bytes are exactly those of
// encodeHistory.
class EncodedHistory {
 public:
  static constexpr size_t kKeptTextSize = size_t{16} << 20;

  // The document for some entries, ready to be written.
  class Document {
   public:
    // Hands the document to `write` in order. Fails, after what it has
    // written, on an entry that cannot be encoded.
    Status writeTo(const files::PieceWriter& write) const;

   private:
    friend class EncodedHistory;
    // Each entry: its kept encoding, or the entry to encode as it is written.
    std::vector<std::variant<std::string_view, const ClipboardItem*>> entries_;
  };

  // The document for `items`. It stays valid until the next call, as long
  // as `items` do. Ids must be unique among `items`, as loading makes them:
  // two entries with one id fail rather than be written wrong.
  Result<Document> assemble(std::span<const ClipboardItem> items);

 private:
  std::unordered_map<Uuid, std::string> byId_;
};

}  // namespace bm
