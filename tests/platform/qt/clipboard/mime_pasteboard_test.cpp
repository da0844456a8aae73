#include "platform/qt/clipboard/mime_pasteboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/qt/clipboard/mime_types.h"
#include "shared/qt_image_codec.h"

// How the reading shared by the X11 and Wayland pasteboards treats an owner
// that leaves requests unanswered, with the owner played request by request.
namespace bm::qt {
namespace {

constexpr int kNever = INT_MAX;

// Another program's copy: its formats, and how many of the first requests
// for each target (TARGETS: the list) it leaves unanswered.
class ScriptedOwnerPasteboard : public MimePasteboard {
 public:
  explicit ScriptedOwnerPasteboard(ImageCodec& images) : MimePasteboard(images) {}

  void theyCopy(std::vector<std::pair<QString, QByteArray>> formats, std::map<QString, int> unanswered) {
    formats_ = std::move(formats);
    unanswered_ = std::move(unanswered);
    requests.clear();
    forgetReads();
    countOthersChange();
  }

  std::vector<std::string> requests;  // every target asked for, in order

 private:
  QStringList fetchFormats() override {
    if (leftUnanswered("TARGETS")) return {};
    QStringList names;
    for (const auto& [format, bytes] : formats_) names.append(format);
    return names;
  }
  std::optional<QByteArray> fetch(const QString& mimeType, qsizetype limit) override {
    if (leftUnanswered(mimeType)) return std::nullopt;
    for (const auto& [format, bytes] : formats_) {
      if (format != mimeType) continue;
      if (bytes.size() <= limit) return bytes;
      noteTooLarge();
      return std::nullopt;
    }
    return std::nullopt;
  }
  bool leftUnanswered(const QString& target) {
    requests.push_back(target.toStdString());
    int& left = unanswered_[target];
    if (left == 0) return false;
    if (left != kNever) --left;
    noteSilence();
    return true;
  }
  bool publish() override {
    countPublishedOffer();
    return true;
  }
  std::int64_t identityOfChange() override { return 1; }

  std::vector<std::pair<QString, QByteArray>> formats_;
  std::map<QString, int> unanswered_;
};

std::vector<std::string> pathsOf(const std::vector<Url>& urls) {
  std::vector<std::string> paths;
  for (const Url& url : urls) paths.push_back(url.path());
  return paths;
}

// A file manager's copy: the files, and their names as text. Read as capture
// reads: files first, then text, then (a snapshot) every type listed. A
// request left unanswered is made once more; a change that left two
// unanswered gives nothing more, whatever was asked, and asks nothing more.
TEST(MimePasteboardTest, ARequestLeftUnansweredIsMadeOnceMoreAndASecondSilenceEndsTheChange) {
  const std::vector<std::pair<QString, QByteArray>> copy = {
      {kUriListMime, "file:///tmp/report.txt\r\nfile:///tmp/plan%20b.txt\r\n"},
      {"UTF8_STRING", "report.txt\nplan b.txt"}};
  const std::vector<std::string> files = {"/tmp/report.txt", "/tmp/plan b.txt"};
  const std::string uris = kUriListMime, text = "UTF8_STRING";
  const struct {
    const char* what;
    std::map<QString, int> unanswered;
    std::vector<std::string> paths;
    std::optional<std::string> text;
    std::vector<std::string> requests;
  } cases[] = {
      {"all answered at once", {}, files, "report.txt\nplan b.txt", {"TARGETS", uris, text}},
      {"the files answered at the second request", {{kUriListMime, 1}}, files, "report.txt\nplan b.txt",
       {"TARGETS", uris, uris, text}},
      {"the list answered at the second request", {{"TARGETS", 1}}, files, "report.txt\nplan b.txt",
       {"TARGETS", "TARGETS", uris, text}},
      {"the files never answered", {{kUriListMime, kNever}}, {}, std::nullopt, {"TARGETS", uris, uris}},
      {"the files, then the text left unanswered once each", {{kUriListMime, 1}, {"UTF8_STRING", 1}}, files,
       std::nullopt, {"TARGETS", uris, uris, text}},
      {"the list, then the files left unanswered once each", {{"TARGETS", 1}, {kUriListMime, 1}}, {},
       std::nullopt, {"TARGETS", "TARGETS", uris}},
      {"nothing ever answered", {{"TARGETS", kNever}, {kUriListMime, kNever}, {"UTF8_STRING", kNever}}, {},
       std::nullopt, {"TARGETS", "TARGETS"}},
  };
  QtImageCodec images;
  ScriptedOwnerPasteboard pasteboard(images);
  for (const auto& [what, unanswered, paths, expectedText, requests] : cases) {
    SCOPED_TRACE(what);
    pasteboard.theyCopy(copy, unanswered);
    const auto types = pasteboard.types();
    EXPECT_EQ(pathsOf(pasteboard.readUrls()), paths);
    EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString), expectedText);
    for (const auto& type : types) pasteboard.dataForType(type);
    EXPECT_EQ(pathsOf(pasteboard.readUrls()), paths);  // kept, not asked again
    EXPECT_EQ(pasteboard.requests, requests);
  }
}

// A browser's copy read whole (a snapshot): 600 bytes of text, then 500 of
// HTML. The ceiling counts both reads together: the read that passes it ends
// the change, which then gives nothing, asks nothing more and is told once;
// the next change has the whole ceiling again.
TEST(MimePasteboardTest, AChangeWhoseReadsPassTheCeilingIsGivenUpAtTheReadThatPassesIt) {
  const std::vector<std::pair<QString, QByteArray>> copy = {{"text/plain;charset=utf-8", QByteArray(600, 't')},
                                                            {"text/html", QByteArray(500, 'h')}};
  const struct {
    qsizetype ceiling;
    bool whole;
    std::vector<std::string> requests;
  } cases[] = {
      {1100, true, {"TARGETS", "text/plain;charset=utf-8", "text/html"}},
      {1099, false, {"TARGETS", "text/plain;charset=utf-8", "text/html"}},
      {599, false, {"TARGETS", "text/plain;charset=utf-8"}},
  };
  QtImageCodec images;
  ScriptedOwnerPasteboard pasteboard(images);
  for (const auto& [ceiling, whole, requests] : cases) {
    SCOPED_TRACE(ceiling);
    int told = 0;
    pasteboard.setCopyCeiling({ceiling, [&] { ++told; }});
    pasteboard.theyCopy(copy, {});
    for (const auto& type : pasteboard.types()) pasteboard.dataForType(type);
    EXPECT_EQ(pasteboard.requests, requests);
    EXPECT_EQ(told, whole ? 0 : 1);
    EXPECT_EQ(pasteboard.types().empty(), !whole);
    EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString).has_value(), whole);
    EXPECT_EQ(pasteboard.requests, requests);  // nothing asked again
    EXPECT_EQ(told, whole ? 0 : 1);

    pasteboard.setCopyCeiling({1100, [&] { ++told; }});
    pasteboard.theyCopy(copy, {});
    EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString), std::string(600, 't'));
  }
}

}  // namespace
}  // namespace bm::qt
