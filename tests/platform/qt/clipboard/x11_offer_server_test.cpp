#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/clipboard/x11_clipboard.h"
#include "platform/qt/clipboard/x11_offer_server.h"

// The test's own thread never runs an event loop here: every answer comes
// from the server's thread. Runs on an X display (QT_QPA_PLATFORM=xcb).
namespace bm::qt {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};

// A program that asks for the clipboard by hand, as a paste does, and takes
// pieces only when told to.
class Requestor {
 public:
  Requestor() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  }
  ~Requestor() { xcb_disconnect(connection_); }

  xcb_atom_t atom(const std::string& name) {
    std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  void setProperty(xcb_atom_t property, xcb_atom_t type, const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, property, type, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
  }
  // The property the owner answered in; nullopt when it did not answer within 2 s.
  std::optional<xcb_atom_t> convert(const std::string& target, xcb_atom_t property) {
    xcb_convert_selection(connection_, window_, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      std::unique_ptr<xcb_generic_event_t, Free> event(xcb_poll_for_event(connection_));
      if (!event) continue;
      if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
        return reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property;
    }
    return std::nullopt;
  }
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
  };
  // Left in place: a sender of pieces waits for it to go.
  Property peek(xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, Free> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    if (!reply) return {};
    return {reply->type, std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     static_cast<size_t>(xcb_get_property_value_length(reply.get())))};
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_;
};

class X11OfferServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    server = X11OfferServer::start();
    ASSERT_TRUE(server);
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    reader = X11Clipboard::connect(x11->connection());
    ASSERT_TRUE(reader);
  }
  bool claim(MimePasteboard::Offer offer, X11OfferServer* by = nullptr) {
    if (!(by ? by : server.get())->claim(std::make_shared<const ServedOffer>(offer))) return false;
    heardOfClaim();
    return true;
  }
  // The reader gives up a read during which the owner changes: it must have
  // heard of the claim first.
  void heardOfClaim() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (reader->takeChanges().empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd descriptor{reader->fileDescriptor(), POLLIN, 0};
      ::poll(&descriptor, 1, 10);
    }
  }

  std::unique_ptr<X11OfferServer> server;
  std::unique_ptr<X11Clipboard> reader;
};

TEST_F(X11OfferServerTest, ServesEachTargetInItsEncodingWithNoEventLoopRunning) {
  const QString text = QString::fromUtf8("café €");
  ASSERT_TRUE(claim({{"text/plain", text}, {"application/x-custom", QByteArray("\x00\x01", 2)}}));

  const auto targets = reader->targets();
  ASSERT_TRUE(targets);
  EXPECT_EQ(*targets, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE", "text/plain;charset=utf-8",
                                                "text/plain", "UTF8_STRING", "TEXT", "STRING",
                                                "application/x-custom"}));
  const struct {
    const char* target;
    QByteArray bytes;
  } cases[] = {
      {"UTF8_STRING", text.toUtf8()},
      {"text/plain;charset=utf-8", text.toUtf8()},
      {"TEXT", text.toUtf8()},
      {"STRING", QByteArray("caf\xe9 ?")},  // Latin-1, which has no euro sign
      {"application/x-custom", QByteArray("\x00\x01", 2)},
  };
  for (const auto& [target, bytes] : cases) EXPECT_EQ(reader->read(target), bytes) << target;
  EXPECT_FALSE(reader->read("image/png"));
  EXPECT_TRUE(reader->ownershipTimestamp());
}

TEST_F(X11OfferServerTest, BytesLargerThanOnePieceArriveWhole) {
  QByteArray large(3 << 20, '\0');
  for (qsizetype i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(claim({{"application/x-large", large}}));
  EXPECT_EQ(reader->read("application/x-large"), large);
}

TEST_F(X11OfferServerTest, AReaderThatNeverTakesItsFirstPieceHoldsUpNoOther) {
  const QByteArray large(1 << 20, 'x');
  ASSERT_TRUE(claim({{"application/x-large", large}, {"text/plain", QString("small")}}));
  Requestor stalled;
  const xcb_atom_t property = stalled.atom("STALLED");
  ASSERT_EQ(stalled.convert("application/x-large", property), property);
  ASSERT_EQ(stalled.peek(property).type, stalled.atom("INCR"));  // and never deleted

  EXPECT_EQ(reader->read("UTF8_STRING"), QByteArray("small"));
  EXPECT_EQ(reader->read("application/x-large"), large);
}

TEST_F(X11OfferServerTest, MultipleAnswersEachPairAndClearsThePropertyOfOneNotOnOffer) {
  ASSERT_TRUE(claim({{"text/plain", QString("both")}}));
  Requestor requestor;
  const xcb_atom_t pairs = requestor.atom("PAIRS"), first = requestor.atom("FIRST"),
                   second = requestor.atom("SECOND");
  requestor.setProperty(pairs, requestor.atom("ATOM_PAIR"),
                        {requestor.atom("UTF8_STRING"), first, requestor.atom("image/png"), second});
  ASSERT_EQ(requestor.convert("MULTIPLE", pairs), pairs);

  const auto answered = requestor.peek(pairs);
  std::vector<xcb_atom_t> atoms(answered.bytes.size() / 4);
  std::memcpy(atoms.data(), answered.bytes.data(), atoms.size() * 4);
  EXPECT_EQ(atoms, (std::vector<xcb_atom_t>{requestor.atom("UTF8_STRING"), first, requestor.atom("image/png"),
                                            XCB_ATOM_NONE}));
  EXPECT_EQ(requestor.peek(first).bytes, "both");
}

TEST_F(X11OfferServerTest, AnotherOwnerEndsTheOfferAndAClaimAfterItWins) {
  ASSERT_TRUE(claim({{"text/plain", QString("first")}}));
  auto other = X11OfferServer::start();
  ASSERT_TRUE(claim({{"text/plain", QString("b")}}, other.get()));
  EXPECT_EQ(reader->read("UTF8_STRING"), QByteArray("b"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (server->offer() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(server->offer());

  // Dated by the server's clock, never by an event seen before the other's copy.
  ASSERT_TRUE(claim({{"text/plain", QString("again")}}));
  EXPECT_EQ(reader->read("UTF8_STRING"), QByteArray("again"));
  EXPECT_TRUE(server->offer());
}

}  // namespace
}  // namespace bm::qt
