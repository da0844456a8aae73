#include "platform/qt/clipboard/copy_ceiling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_services.h"

namespace bm::qt {
namespace {

qint64 quarterOfMemoryMiB() {
  return static_cast<qint64>(::sysconf(_SC_PHYS_PAGES)) / 4 * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// The settings file as a user edits it: a value that is no whole number of
// MiB above zero is named in one line, and the default holds.
TEST(CopyCeilingTest, TheSettingIsTakenWhenItIsAWholeNumberAboveZeroAndNamedOtherwise) {
  const qint64 fallback = std::min<qint64>(1024, quarterOfMemoryMiB());
  const struct {
    const char* line;  // of the file's [General] group; empty: the key is not there
    qint64 mebibytes;
    bool said;
  } cases[] = {
      {"", fallback, false},
      {"MaximumCopySize=500", 500, false},
      {"MaximumCopySize=4096", 4096, false},
      {"MaximumCopySize= 64 ", 64, false},
      {"MaximumCopySize=0", fallback, true},
      {"MaximumCopySize=-3", fallback, true},
      {"MaximumCopySize=1.5", fallback, true},
      {"MaximumCopySize=lots", fallback, true},
      {"MaximumCopySize=99999999999999999999", fallback, true},
  };
  sim::SimWorld world;
  int folder = 0;
  for (const auto& [line, mebibytes, said] : cases) {
    SCOPED_TRACE(line);
    // A file of its own each: Qt keeps what it read of a file while its size and time stay the same.
    const auto file = world.home() / std::to_string(++folder) / "Brindlemux.conf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[General]\n" << line << "\n";
    sim::SimConsole console;
    EXPECT_EQ(maximumCopySizeMiB(file, console), mebibytes);
    ASSERT_EQ(console.lines().size(), said ? 1u : 0u);
    if (said) {
      EXPECT_EQ(console.lines()[0].find("MaximumCopySize in Brindlemux.conf is \""), 0u) << console.lines()[0];
    }
  }
}

TEST(CopyCeilingTest, AChangeGivenUpIsSaidWithTheCeilingInMegabytes) {
  sim::SimConsole console;
  const auto ceiling = copyCeiling(32, console);
  EXPECT_EQ(ceiling.bytes, 32 * 1024 * 1024);
  ceiling.passed();
  EXPECT_EQ(console.lines(), std::vector<std::string>{"Clipboard copy larger than 32 MB not recorded"});
}

}  // namespace
}  // namespace bm::qt
