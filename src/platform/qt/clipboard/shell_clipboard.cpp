#include "platform/qt/clipboard/shell_clipboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "platform/qt/clipboard/paced_pipe.h"
#include "platform/qt/clipboard/transfer_pace.h"

namespace bm::qt {
namespace {

const QString kPath = QStringLiteral("/io/github/brindlemux/Brindlemux/ShellClipboard");
const QString kInterface = QStringLiteral("io.github.brindlemux.Brindlemux.ShellClipboard1");
const QString kChangeGoneError = QStringLiteral("io.github.brindlemux.Brindlemux.ShellClipboard.Error.Changed");
const QString kNotOfferedError = QStringLiteral("io.github.brindlemux.Brindlemux.ShellClipboard.Error.NotOffered");
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString kShellName = QStringLiteral("org.gnome.Shell");
// An extension whose Hello is not ours speaks another protocol.
const QStringList kNotUnderstood = {QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                    QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                    QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")};
const QStringList kNoAnswer = {QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                               QStringLiteral("org.freedesktop.DBus.Error.Timeout")};
constexpr std::chrono::seconds kGreetAgain{2};

// The shell answers a greeting at once, and a read once it wrote the whole;
// the pipe's pace bounds how long that may take. QtDBus takes answers in on
// a thread of its own, so a read waits for its answer without the event loop.
constexpr int kCallTimeout = static_cast<int>(TransferPace::kPatience.count());
constexpr int kAnswerTimeout = 24 * 60 * 60 * 1000;

// Serials count up and may wrap: a later one is ahead by less than half the range.
bool isLater(unsigned serial, unsigned than) { return static_cast<int>(serial - than) > 0; }

// Whether the answer came, or comes soon after the pipe's end.
bool answered(const QDBusPendingCall& answer) {
  const QDeadlineTimer deadline(TransferPace::kPatience);
  while (!answer.isFinished()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(1);
  }
  return true;
}

}  // namespace

const QString ShellClipboard::kApplicationName = QStringLiteral("io.github.brindlemux.Brindlemux");
const QString ShellClipboard::kExtensionName = QStringLiteral("io.github.brindlemux.Brindlemux.ShellClipboard");
const QString ShellClipboard::kExtensionUuid = QStringLiteral("brindlemux@brindlemux.github.io");

ShellClipboard::ShellClipboard(QDBusConnection bus)
    : bus_(std::move(bus)),
      watcher_(new QDBusServiceWatcher(kExtensionName, bus_, QDBusServiceWatcher::WatchForOwnerChange, this)) {
  if (!bus_.isConnected()) return;
  ownsName_ = bus_.registerService(kApplicationName);
  bus_.connect(kExtensionName, kPath, kInterface, QStringLiteral("Changed"), this,
               SLOT(changed(uint, QStringList, QString)));
  QObject::connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                   [this](const QString&, const QString&, const QString& newOwner) { ownerChanged(newOwner); });
  greet(true);
}

ShellClipboard::~ShellClipboard() {
  if (ownsName_) bus_.unregisterService(kApplicationName);
}

void ShellClipboard::ownerChanged(const QString& newOwner) {
  ++greeting_;
  if (newOwner.isEmpty()) {
    setStatus(Status::kAbsent);
    return;
  }
  // Nothing the new owner tells counts before it passed the greeting's checks.
  setStatus(Status::kUnanswered);
  greet(false);
}

void ShellClipboard::greet(bool waitForAnswer) {
  auto hello = QDBusMessage::createMethodCall(kExtensionName, kPath, kInterface, QStringLiteral("Hello"));
  hello << kProtocol;
  QDBusPendingCall answer = bus_.asyncCall(hello, kCallTimeout);
  if (waitForAnswer) {
    answer.waitForFinished();
    takeHello(answer.reply());
    return;
  }
  auto* watcher = new QDBusPendingCallWatcher(answer, this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                   [this, watcher, greeting = greeting_](QDBusPendingCallWatcher*) {
                     watcher->deleteLater();
                     if (greeting == greeting_) takeHello(watcher->reply());
                   });
}

void ShellClipboard::takeHello(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const QString error = reply.errorName();
    if (error == kAccessDenied) {
      setStatus(Status::kRefused);
    } else if (kNotUnderstood.contains(error)) {
      extensionProtocol_ = 0;
      setStatus(Status::kMismatch);
    } else if (kNoAnswer.contains(error)) {
      // A shell too busy to answer at once: ask again while the extension runs.
      setStatus(Status::kUnanswered);
      QTimer::singleShot(kGreetAgain, this, [this, greeting = greeting_] {
        if (greeting == greeting_ && bus_.interface()->isServiceRegistered(kExtensionName)) greet(false);
      });
    } else {
      setStatus(Status::kAbsent);
    }
    return;
  }
  const QList<QVariant> answer = reply.arguments();
  extensionProtocol_ = answer.isEmpty() ? 0 : answer[0].toUInt();
  if (answer.size() != 3 || extensionProtocol_ != kProtocol) {
    setStatus(Status::kMismatch);
    return;
  }
  // Another program of the session could take the extension's name first and
  // tell made-up changes; only the shell's own connection is believed.
  if (!heldByTheShell()) {
    setStatus(Status::kNotShell);
    return;
  }
  // What it holds now replaces whatever was told before.
  serial_ = answer[1].toUInt();
  types_ = answer[2].toStringList();
  madeByShell_ = false;
  setStatus(Status::kServing);
  if (changeHandler_) changeHandler_();
}

bool ShellClipboard::heldByTheShell() const {
  const auto extension = bus_.interface()->servicePid(kExtensionName);
  const auto shell = bus_.interface()->servicePid(kShellName);
  return extension.isValid() && shell.isValid() && extension.value() != 0 && extension.value() == shell.value();
}

void ShellClipboard::setStatus(Status status) {
  if (status == status_) return;
  status_ = status;
  if (statusHandler_) statusHandler_();
}

void ShellClipboard::changed(uint serial, const QStringList& types, const QString& origin) {
  // Told before the greeting's answer, which holds it already.
  if (status_ != Status::kServing || !isLater(serial, serial_)) return;
  take(serial, types, origin == QLatin1String("none") || origin == QLatin1String("kept"));
}

void ShellClipboard::take(unsigned serial, const QStringList& types, bool madeByShell) {
  serial_ = serial;
  types_ = types;
  madeByShell_ = madeByShell;
  if (changeHandler_) changeHandler_();
}

ShellClipboard::Read ShellClipboard::read(const Change& change, const QString& mimeType, qsizetype limit) {
  Read read;
  if (status_ != Status::kServing || !change.types.contains(mimeType)) return read;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    read.abandoned = true;
    return read;
  }
  // The shell writes into our pipe and answers once it wrote the whole: the
  // bytes count only with that answer, since a transfer cut short ends the
  // pipe just as a whole one does.
  auto request = QDBusMessage::createMethodCall(kExtensionName, kPath, kInterface, QStringLiteral("Read"));
  request << change.serial << mimeType << QVariant::fromValue(QDBusUnixFileDescriptor(pipe[1]));
  QDBusPendingCall answer = bus_.asyncCall(request, kAnswerTimeout);
  ::close(pipe[1]);
  // The sent message keeps a copy of the write end open: the answer, not the
  // pipe's end, says the shell wrote all.
  auto [bytes, tooLarge] = readPipePaced(pipe[0], limit, [&answer] { return answer.isFinished(); });
  read.tooLarge = tooLarge;
  if (!bytes || !answered(answer)) {
    read.abandoned = !tooLarge;
    return read;
  }
  const QDBusMessage reply = answer.reply();
  if (reply.type() == QDBusMessage::ReplyMessage)
    read.bytes = std::move(bytes);
  else if (reply.errorName() == kChangeGoneError)
    read.changeGone = true;
  else if (reply.errorName() == kAccessDenied)
    QMetaObject::invokeMethod(this, [this] { setStatus(Status::kRefused); }, Qt::QueuedConnection);
  else if (reply.errorName() != kNotOfferedError)
    read.abandoned = true;
  return read;
}

}  // namespace bm::qt
