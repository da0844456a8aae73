#include "platform/qt/clipboard/shell_clipboard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>

// The extension's side is stood in for by a script (fake_shell_extension.py)
// on a session bus of each test's own.
namespace bm::qt {
namespace {

using Status = ShellClipboard::Status;

bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class ShellClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(daemon_.waitForReadyRead(5000)) << "dbus-daemon did not start";
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    static int connections = 0;
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address_, QStringLiteral("shell-clipboard-test-%1").arg(++connections)));
    ASSERT_TRUE(bus_->isConnected());
  }

  void TearDown() override {
    shell_.reset();
    stopExtension();
    QDBusConnection::disconnectFromBus(bus_->name());
    daemon_.kill();
    daemon_.waitForFinished();
  }

  void startExtension(const QStringList& arguments) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    extension_ = std::make_unique<QProcess>();
    extension_->setProcessEnvironment(environment);
    extension_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    extension_->start(QStringLiteral("/usr/bin/python3"), QStringList{FAKE_SHELL_EXTENSION} + arguments);
    ASSERT_TRUE(extension_->waitForReadyRead(10000)) << "the stand-in extension did not start";
    ASSERT_EQ(extension_->readLine().trimmed(), "ready");
  }

  void stopExtension() {
    if (!extension_) return;
    extension_->closeWriteChannel();  // it ends with its input
    if (!extension_->waitForFinished(5000)) extension_->kill();
    extension_->waitForFinished();
    extension_.reset();
  }

  void tell(unsigned serial, const QString& origin, const QStringList& types) {
    extension_->write(QStringLiteral("tell %1 %2 %3\n").arg(serial).arg(origin, types.join(' ')).toUtf8());
  }

  ShellClipboard& greet() {
    shell_ = std::make_unique<ShellClipboard>(*bus_);
    shell_->setChangeHandler([this] { ++changes_; });
    return *shell_;  // the greeting's own change is not counted: the handler comes after it
  }

  QProcess daemon_;
  QString address_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<QProcess> extension_;
  std::unique_ptr<ShellClipboard> shell_;
  int changes_ = 0;
};

TEST_F(ShellClipboardTest, AGreetingTakesTheCurrentChangeAndLaterChangesCountOnlyIfNewer) {
  // Serials wrap: one just past the top of the range is still newer.
  struct Case {
    unsigned greeted, told;
    bool taken;
  } cases[] = {{5, 6, true}, {5, 5, false}, {5, 4, false}, {0xFFFFFFFFu, 2, true}, {2, 0xFFFFFFFFu, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.greeted << " then " << c.told);
    startExtension({"--as-shell", "--serial", QString::number(c.greeted), "text/plain=greeted"});
    auto& shell = greet();
    ASSERT_EQ(shell.status(), Status::kServing);
    EXPECT_EQ(shell.serial(), c.greeted);
    EXPECT_EQ(shell.types(), QStringList{"text/plain"});
    changes_ = 0;
    tell(c.told, "program", {"image/png"});
    tell(c.greeted + 100, "program", {"text/html"});  // a later one, to know the first was handled
    ASSERT_TRUE(waitFor([&] { return shell.serial() == c.greeted + 100; }));
    EXPECT_EQ(changes_, c.taken ? 2 : 1);
    shell_.reset();
    stopExtension();
  }
}

TEST_F(ShellClipboardTest, AChangeToldBeforeTheGreetingIsAnsweredIsTakenOnce) {
  startExtension({"--as-shell", "--early", "--serial", "7", "text/plain=x"});
  auto& shell = greet();
  ASSERT_EQ(shell.status(), Status::kServing);
  QCoreApplication::processEvents();
  tell(8, "program", {"text/html"});
  ASSERT_TRUE(waitFor([&] { return shell.serial() == 8; }));
  EXPECT_EQ(changes_, 1);  // 8 alone: the early 7 is the greeting's own change
}

TEST_F(ShellClipboardTest, WhatTheShellDoesOnItsOwnIsMarked) {
  startExtension({"--as-shell", "text/plain=x"});
  auto& shell = greet();
  for (const auto& [origin, byShell] : {std::pair{"none", true}, {"kept", true}, {"program", false}}) {
    const unsigned serial = shell.serial() + 1;
    tell(serial, origin, {"text/plain"});
    ASSERT_TRUE(waitFor([&] { return shell.serial() == serial; })) << origin;
    EXPECT_EQ(shell.madeByShell(), byShell) << origin;
  }
}

TEST_F(ShellClipboardTest, TheStatusSaysWhyTheExtensionDoesNotServe) {
  struct Case {
    const char* what;
    QStringList arguments;
    Status status;
    unsigned protocol;
  } cases[] = {
      {"not running", {}, Status::kAbsent, 0},
      {"another protocol", {"--as-shell", "--hello", "protocol-2"}, Status::kMismatch, 2},
      {"no such greeting", {"--as-shell", "--hello", "unknown"}, Status::kMismatch, 0},
      {"refused", {"--as-shell", "--hello", "denied"}, Status::kRefused, 0},
      {"not the shell's connection", {}, Status::kNotShell, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.status != Status::kAbsent) startExtension(c.arguments);
    auto& shell = greet();
    EXPECT_EQ(shell.status(), c.status);
    EXPECT_EQ(shell.extensionProtocol(), c.protocol);
    EXPECT_EQ(shell.read(shell.change(), "text/plain").bytes, std::nullopt);
    shell_.reset();
    stopExtension();
  }
}

TEST_F(ShellClipboardTest, TheExtensionGoingAndComingBackIsFollowed) {
  startExtension({"--as-shell", "--serial", "3", "text/plain=first"});
  auto& shell = greet();
  ASSERT_EQ(shell.status(), Status::kServing);
  stopExtension();
  ASSERT_TRUE(waitFor([&] { return shell.status() == Status::kAbsent; }));
  startExtension({"--as-shell", "--serial", "9", "text/plain=again"});
  ASSERT_TRUE(waitFor([&] { return shell.status() == Status::kServing; }));
  EXPECT_EQ(shell.serial(), 9u);
  EXPECT_EQ(shell.read(shell.change(), "text/plain").bytes, QByteArray("again"));
}

TEST_F(ShellClipboardTest, AGreetingLeftUnansweredIsTriedAgain) {
  startExtension({"--as-shell", "--hello", "late-once", "text/plain=x"});
  auto& shell = greet();
  EXPECT_EQ(shell.status(), Status::kUnanswered);
  ASSERT_TRUE(waitFor([&] { return shell.status() == Status::kServing; }, 15000));
}

TEST_F(ShellClipboardTest, ReadsGiveTheBytesOfTheCurrentChangeOnly) {
  startExtension({"--as-shell", "--serial", "4", "text/plain=the whole text", "text/html=<b>bold</b>"});
  auto& shell = greet();
  ASSERT_EQ(shell.status(), Status::kServing);
  EXPECT_EQ(shell.read(shell.change(), "text/plain").bytes, QByteArray("the whole text"));
  const auto notOffered = shell.read(shell.change(), "image/png");  // never asked
  EXPECT_EQ(notOffered.bytes, std::nullopt);
  EXPECT_FALSE(notOffered.abandoned);

  // Another change the shell knows of, not yet taken here: its notice waits for the event loop.
  tell(5, "program", {"text/html"});
  extension_->waitForBytesWritten();
  QThread::msleep(300);
  const auto gone = shell.read(shell.change(), "text/plain");
  EXPECT_EQ(gone.bytes, std::nullopt);
  EXPECT_TRUE(gone.changeGone);
  ASSERT_TRUE(waitFor([&] { return shell.serial() == 5; }));
  const auto current = shell.read(shell.change(), "text/html");
  EXPECT_EQ(current.bytes, QByteArray("<b>bold</b>"));
  EXPECT_FALSE(current.changeGone);
}

}  // namespace
}  // namespace bm::qt
