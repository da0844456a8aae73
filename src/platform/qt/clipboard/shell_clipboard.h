#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QDBusMessage>
#include <atomic>
#include <functional>
#include <optional>

#include "platform/qt/clipboard/transfer_pace.h"

class QDBusServiceWatcher;

namespace bm::qt {

// GNOME Shell's clipboard, through Brindlemux's GNOME Shell extension. GNOME
// gives programs without a focused window no clipboard, so the extension
// watches it from inside the shell, and tells what it sees to the process
// that owns the application's bus name, and serves it the bytes, as long as
// that process is the Brindlemux binary it was installed for.
//
// Every change comes at once as a signal; nothing here asks the shell
// anything until a type's bytes are read. Reading blocks the caller, for as
// long as the shell keeps the pace of a transfer (TransferPace). The first
// greeting waits for its answer, so that the status at launch is known; later
// ones (the extension came back) answer on the event loop, and a greeting
// left unanswered is tried again while the extension runs.
class ShellClipboard : public QObject {
  Q_OBJECT

 public:
  // What the extension and this application agree on; the extension says its own.
  static constexpr unsigned kProtocol = 1;
  static const QString kApplicationName;  // owned by this application
  static const QString kExtensionName;    // owned by the extension while it runs
  static const QString kExtensionUuid;

  enum class Status {
    kAbsent,      // not running: not installed, disabled, or the shell restarts
    kUnanswered,  // running, and has not answered a greeting yet
    kMismatch,    // running, but of another protocol (an update waits for a new login)
    kRefused,     // running, and it does not serve this process
    kNotShell,    // its name is held by a process other than GNOME Shell
    kServing,
  };

  // Takes the application's name on `bus` and greets the extension if it runs.
  explicit ShellClipboard(QDBusConnection bus);
  ~ShellClipboard() override;
  ShellClipboard(const ShellClipboard&) = delete;
  ShellClipboard& operator=(const ShellClipboard&) = delete;

  Status status() const { return status_.load(); }
  // The extension's protocol, once it answered; 0 when it does not say one.
  unsigned extensionProtocol() const { return extensionProtocol_; }
  // Whether this process owns the application's name: the extension tells
  // changes to its owner alone.
  bool ownsApplicationName() const { return ownsName_; }

  // The current change, as the extension last told it.
  struct Change {
    unsigned serial = 0;
    QStringList types;
  };
  Change change() const { return {serial_, types_}; }
  unsigned serial() const { return serial_; }
  const QStringList& types() const { return types_; }
  // Made by the shell itself, not by a program: the owner went away, or the
  // shell offers again the text it kept of a program that quit.
  bool madeByShell() const { return madeByShell_; }

  struct Read {
    std::optional<QByteArray> bytes;  // nullopt: not on offer, or given up
    bool changeGone = false;          // another change came meanwhile
    bool abandoned = false;           // given up unanswered
    bool tooLarge = false;            // given up for passing its limit
  };
  // One type's bytes of `change`; nothing when it is not on offer, the change
  // went meanwhile, the shell kept silent or trickled, or it sent more than
  // `limit` bytes. Safe on any thread: it uses only the bus, and tells a
  // refusal to the event loop.
  Read read(const Change& change, const QString& mimeType, qsizetype limit = TransferPace::kNoLimit);

  // Called after each change the extension tells, and after each change of status.
  void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
  void setStatusHandler(std::function<void()> handler) { statusHandler_ = std::move(handler); }

 private Q_SLOTS:
  void changed(uint serial, const QStringList& types, const QString& origin);

 private:
  void ownerChanged(const QString& newOwner);
  void greet(bool waitForAnswer);
  void takeHello(const QDBusMessage& reply);
  bool heldByTheShell() const;
  void setStatus(Status status);
  void take(unsigned serial, const QStringList& types, bool madeByShell);

  QDBusConnection bus_;
  QDBusServiceWatcher* watcher_;
  unsigned greeting_ = 0;  // an answer to an earlier greeting is void
  bool ownsName_ = false;
  std::atomic<Status> status_ = Status::kAbsent;  // read by reads on any thread
  unsigned extensionProtocol_ = 0;
  unsigned serial_ = 0;
  QStringList types_;
  bool madeByShell_ = false;
  std::function<void()> changeHandler_;
  std::function<void()> statusHandler_;
};

}  // namespace bm::qt
