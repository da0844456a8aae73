#include "platform/qt/clipboard/mime_pasteboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/clipboard/mime_types.h"
#include "platform/qt/pump.h"
#include "shared/qt_image_codec.h"

// How the reading shared by the desktop pasteboards treats an owner that
// leaves requests unanswered or sends too much, with the owner played request
// by request, and how a change read ahead on a thread is told.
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
  std::shared_future<void> answering;  // each request waits for it, when set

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
    if (answering.valid()) answering.wait();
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

// The desktop pasteboard, which reads nothing itself: every change of
// another program's is read ahead by the reader given.
class ReadingAheadPasteboard : public MimePasteboard {
 public:
  explicit ReadingAheadPasteboard(ImageCodec& images) : MimePasteboard(images) {
    setChangeObserver([this] { ++told; });
  }
  using MimePasteboard::forgetReads;
  using MimePasteboard::readAhead;
  int told = 0;

 private:
  QStringList fetchFormats() override { return {}; }
  std::optional<QByteArray> fetch(const QString&, qsizetype) override { return std::nullopt; }
  bool publish() override { return false; }
  std::int64_t identityOfChange() override { return 1; }
};

class ReadAheadTest : public ::testing::Test {
 protected:
  // Another program's copy, whose owner answers once `answer` is set.
  std::shared_ptr<ScriptedOwnerPasteboard> theyCopy(const QByteArray& text, std::promise<void>& answer) {
    auto owner = std::make_shared<ScriptedOwnerPasteboard>(images);
    owner->theyCopy({{"UTF8_STRING", text}, {"text/html", "<b>" + text + "</b>"}}, {});
    owner->answering = answer.get_future().share();
    return owner;
  }

  QtImageCodec images;
  ReadingAheadPasteboard pasteboard{images};
};

// Capture's reads of a plain text are its list and its text: those are made
// on the thread, and only then is the change counted and told. Capture then
// reads from memory; the HTML, which it does not ask for, is never asked.
// Once the count is asked again, what was read is let go.
TEST_F(ReadAheadTest, AChangeIsToldOnceWhatCaptureReadsIsInAndThoseReadsAskTheOwnerNothingMore) {
  const auto before = pasteboard.changeCount();
  std::promise<void> answer;
  const auto owner = theyCopy("copied", answer);
  pasteboard.readAhead(owner, /*onThread=*/true);
  test::pump(200);
  EXPECT_EQ(pasteboard.told, 0);
  EXPECT_EQ(pasteboard.changeCount(), before);  // the change before, still

  answer.set_value();
  ASSERT_TRUE(test::pump(5000, [&] { return pasteboard.told == 1; }));
  EXPECT_NE(pasteboard.changeCount(), before);
  const std::vector<std::string> asked = {"TARGETS", "UTF8_STRING"};
  EXPECT_EQ(owner->requests, asked);
  const std::vector<std::string> types = {std::string(kPasteboardTypeString), std::string(kPasteboardTypeHTML)};
  EXPECT_EQ(pasteboard.types(), types);
  EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString), "copied");
  EXPECT_EQ(owner->requests, asked);

  // The next check asks the count again: capture is over, and its bytes go.
  pasteboard.changeCount();
  EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString), "copied");
  EXPECT_EQ(owner->requests, (std::vector<std::string>{"TARGETS", "UTF8_STRING", "UTF8_STRING"}));
}

// A change that comes while another is read waits for that read to end, and
// for the core to count (and so capture) the one before, so that the crash
// note never stands for two; both are told, in order, each with its own
// reads. A change of ours (the reads forgotten) makes the read in flight void.
TEST_F(ReadAheadTest, ChangesAreToldInOrderAndOneOfOursMakesTheReadInFlightVoid) {
  std::vector<std::string> told;
  pasteboard.setChangeObserver([&] { told.push_back(pasteboard.stringForType(kPasteboardTypeString).value_or("")); });
  std::promise<void> firstAnswers, secondAnswers;
  const auto first = theyCopy("first", firstAnswers);
  const auto second = theyCopy("second", secondAnswers);
  pasteboard.readAhead(first, /*onThread=*/true);
  pasteboard.readAhead(second, /*onThread=*/true);
  secondAnswers.set_value();
  test::pump(200);
  EXPECT_TRUE(second->requests.empty());  // one read at a time
  firstAnswers.set_value();
  ASSERT_TRUE(test::pump(5000, [&] { return told.size() == 1; }));
  test::pump(200);
  EXPECT_TRUE(second->requests.empty());  // the first not counted yet
  pasteboard.changeCount();
  ASSERT_TRUE(test::pump(5000, [&] { return told.size() == 2; }));
  EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));
  pasteboard.changeCount();

  std::promise<void> thirdAnswers;
  pasteboard.readAhead(theyCopy("third", thirdAnswers), /*onThread=*/true);
  pasteboard.forgetReads();
  thirdAnswers.set_value();
  test::pump(300);
  EXPECT_EQ(told.size(), 2u);
}

// Past the ceiling on the thread: told once on this one, with nothing to read.
TEST_F(ReadAheadTest, AChangeGivenUpOnTheThreadForItsSizeIsToldWithNothingInIt) {
  int passed = 0;
  pasteboard.setCopyCeiling({100, [&] { ++passed; }});
  std::promise<void> answer;
  answer.set_value();
  pasteboard.readAhead(theyCopy(QByteArray(101, 'x'), answer), /*onThread=*/true);
  ASSERT_TRUE(test::pump(5000, [&] { return pasteboard.told == 1; }));
  EXPECT_EQ(passed, 1);
  EXPECT_TRUE(pasteboard.types().empty());
  EXPECT_EQ(pasteboard.stringForType(kPasteboardTypeString), std::nullopt);
}

}  // namespace
}  // namespace bm::qt
