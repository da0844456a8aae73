#pragma once

#include <cstdint>
#include <optional>

namespace bm {

// Which clipboard change was being captured when the process crashed, so that
// a copy whose capture crashes it is not tried again at every launch. Only a
// crash notes it (a fatal signal); a kill leaves the change to be tried again.
class CrashNote {
 public:
  virtual ~CrashNote() = default;
  // Until disarm(), a crash notes `changeCount`.
  virtual void arm(std::int64_t changeCount) = 0;
  virtual void disarm() = 0;
  // The change a crash noted since the last launch, once: the note goes with it.
  virtual std::optional<std::int64_t> takeCrashedChange() = 0;
};

}  // namespace bm
