#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "model/history_codec.h"
#include "shared/files.h"
#include "shared/posix_file_system.h"
#include "support/history_entries.h"
#include "support/sim_app.h"
#include "support/test_images.h"

// The disk fills up under the running application, at every call of every
// kind in turn: each failed history save and data-file write says so once,
// the file on disk stays the last one saved, and once there is room again
// the next change saves everything held meanwhile.
namespace bm {
namespace {
namespace fs = std::filesystem;

// One run of the application on a disk that can fill up.
class FullDiskRun {
 public:
  FullDiskRun() { app.launch(); }

  std::vector<ClipboardItem>& history() { return app.delegate().clipboardHistory; }
  fs::path historyFile() { return app.world.documentsDirectory() / "ClipboardHistory.data"; }
  fs::path dataFile(const ClipboardItem& entry) {
    return app.world.documentsDirectory() / "ClipboardData" / storedFileIdOf(entry.content)->uuidString();
  }
  std::string savedDocument() {
    const auto bytes = files::readWholeFile(historyFile());
    return bytes ? textOf(bytes.value()) : "<unreadable: " + bytes.error().description + ">";
  }
  // The lines one change should print, judged from what reached the disk.
  // Each names the file of the call that failed; a failed mkdir names a
  // folder, and its lines are compared without their path.
  std::vector<std::string> expectedLines(const std::vector<ClipboardItem>& before, sim::SimFileSystem::Call failing) {
    using Call = sim::SimFileSystem::Call;
    const auto naming = [failing](const std::string& line, const fs::path& path) {
      return failing == Call::kMkdir ? line : line + ": " + path.string();
    };
    std::vector<std::string> lines;
    const bool newEntry = !history().empty() && (before.empty() || history()[0].id != before[0].id);
    if (newEntry && storedFileIdOf(history()[0].content) && !fs::exists(dataFile(history()[0])))
      lines.push_back(naming("Failed to save data file: No space left on device", dataFile(history()[0])));
    if (savedDocument() != encodeHistory(history()).value())
      lines.push_back(naming("Failed to save clipboard history: No space left on device",
                             failing == Call::kRename ? historyFile() : fs::path(historyFile()) += ".tmp"));
    return lines;
  }
  void chooseEntry(const std::string& title) {
    for (const auto& item : app.statusItem()->menu()->items())
      if (item.title() == title) return item.action()(MenuItem(item));
    ADD_FAILURE() << "no entry " << title;
  }
  // Whether each entry with a data file has it.
  std::map<std::string, bool> dataFilesPresent() {
    std::map<std::string, bool> present;
    for (const auto& entry : history())
      if (storedFileIdOf(entry.content)) present[entry.id.uuidString()] = fs::exists(dataFile(entry));
    return present;
  }

  test::SimApp app;
  sim::SimPasteboard& pasteboard = app.world.pasteboard;
};

std::string withoutPath(const std::string& line) { return line.substr(0, line.rfind(": ")); }

// Copies of each kind, a restore and a duplicate, each saving the history
// once; `each(name, change)` makes each change.
void makeChanges(FullDiskRun& run, const std::function<void(const char*, const std::function<void()>&)>& each) {
  auto& pasteboard = run.pasteboard;
  const fs::path copiedFile = run.app.world.home() / "copied.txt";
  const auto copy = [&run](std::function<void()> copying) {
    return [&run, copying] {
      copying();
      run.app.advance(0.5);
    };
  };
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"text", copy([&] { pasteboard.copyText("while full"); })},
      {"image", copy([&] { pasteboard.copyImage(test::stripes(12, 8), "public.png"); })},
      {"data", copy([&] { pasteboard.copyItems({{{"com.example.x", bytesOf("custom bytes")}}}); })},
      {"a file", copy([&] { pasteboard.copyFiles({copiedFile}); })},
      // Chosen by hand, to look in before the restored text comes round.
      {"restore", [&] { run.chooseEntry("before, text"); }},
      {"the restored text comes round", [&] { run.app.advance(0.5); }},
      {"duplicate image", copy([&] { pasteboard.copyImage(test::stripes(12, 8), "public.png"); })},
  };
  for (const auto& [name, change] : changes) each(name, change);
}

// A text and an image before the disk fills.
void copyFirst(FullDiskRun& run) {
  ASSERT_TRUE(files::writeWholeFile(posixFileSystem(), run.app.world.home() / "copied.txt", bytesOf("copied")));
  run.pasteboard.copyText("before, text");
  run.app.advance(0.5);
  run.pasteboard.copyImage(test::stripes(4, 4), "public.png");
  run.app.advance(0.5);
  ASSERT_TRUE(run.app.console().empty());
}

// The disk fails each kind of call in turn (open, writev, fsync, close,
// rename, mkdir), at each of that kind's calls the changes make in turn,
// and stays full or has room again at once. A failed bookmark or thumbnail
// write prints nothing.
TEST(FullDiskTest, EveryFailedCallSaysSoOnceAndNothingHeldIsLost) {
  using Call = sim::SimFileSystem::Call;
  const char* const names[] = {"open", "writev", "fsync", "close", "rename", "mkdir"};
  for (const Call call : sim::SimFileSystem::kCalls) {
    SCOPED_TRACE(names[static_cast<int>(call)]);
    // How many such calls the changes make on a disk with room.
    long calls = 0;
    {
      FullDiskRun run;
      copyFirst(run);
      const long before = run.app.world.fileSystem.attempted(call);
      makeChanges(run, [](const char*, const std::function<void()>& change) { change(); });
      calls = run.app.world.fileSystem.attempted(call) - before;
      ASSERT_GT(calls, 0);
    }
    int missingDataFiles = 0;
    for (int round = 0; round < 2 * calls; ++round) {
      const bool staysFull = round < calls;
      const int failAt = static_cast<int>(round % calls) + 1;
      SCOPED_TRACE(std::string(staysFull ? "the disk fills at call " : "only this call fails: ") +
                   std::to_string(failAt));
      FullDiskRun run;
      copyFirst(run);
      auto& disk = run.app.world.fileSystem;
      if (staysFull)
        disk.fillUpAt(call, failAt);
      else
        disk.failOne(call, failAt);
      makeChanges(run, [&run, call](const char* name, const std::function<void()>& change) {
        SCOPED_TRACE(name);
        const auto before = run.history();
        const std::string documentBefore = run.savedDocument();
        const size_t printed = run.app.console().size();
        change();
        std::vector<std::string> lines;
        const auto& console = run.app.console();
        for (auto line = console.begin() + static_cast<long>(printed); line != console.end(); ++line)
          lines.push_back(call == Call::kMkdir ? withoutPath(*line) : *line);
        EXPECT_EQ(lines, run.expectedLines(before, call));
        EXPECT_FALSE(fs::exists(run.historyFile().string() + ".tmp"));
        // A failed save leaves the last saved document as it was.
        if (run.savedDocument() != encodeHistory(run.history()).value()) {
          EXPECT_EQ(run.savedDocument(), documentBefore);
        }
      });
      EXPECT_GT(disk.failed(), 0);
      const auto present = run.dataFilesPresent();
      for (const auto& [id, there] : present) missingDataFiles += there ? 0 : 1;

      // Room again: the next change saves every entry held, in order, and a
      // new process finds them and the same data files.
      disk.makeRoom();
      const auto held = run.history();
      run.pasteboard.copyText("after");
      run.app.advance(0.5);
      ASSERT_EQ(run.history().size(), held.size() + 1);
      EXPECT_EQ(run.savedDocument(), encodeHistory(run.history()).value());
      const auto saved = run.history();
      run.app.kill();
      run.app.launch();
      test::expectSameEntries(run.history(), saved);
      EXPECT_EQ(run.dataFilesPresent(), present);
      EXPECT_TRUE(run.app.console().empty());
    }
    // Data files are written with open, writev and close (their folder was made before): some runs failed one.
    if (call == Call::kOpen || call == Call::kWritev || call == Call::kClose) {
      EXPECT_GT(missingDataFiles, 0);
    }
  }
}

}  // namespace
}  // namespace bm
