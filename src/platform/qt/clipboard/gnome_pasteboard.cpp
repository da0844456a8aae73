#include "platform/qt/clipboard/gnome_pasteboard.h"

#include <string>

#include "platform/qt/tray/desktop_notification.h"

namespace bm::qt {
namespace {

constexpr const char* kSetUp =
    "Brindlemux sees only X11 programs' copies on GNOME until its GNOME Shell extension runs: run "
    "brindlemux --install-gnome-extension to set it up.";
constexpr const char* kWentAway =
    "The Brindlemux GNOME Shell extension went away (disabled, or GNOME Shell restarted): Brindlemux records X11 "
    "programs' copies only until it is back.";

std::string mismatch(unsigned extensionProtocol) {
  const std::string its = extensionProtocol == 0 ? "another version" : "version " + std::to_string(extensionProtocol);
  return "The Brindlemux GNOME Shell extension running speaks " + its +
         " of its protocol and this Brindlemux version " + std::to_string(ShellClipboard::kProtocol) +
         ": log out and in again to load the one installed with it (brindlemux --install-gnome-extension installs "
         "this Brindlemux's). Until then it records X11 programs' copies only.";
}

std::string refused(const ShellClipboard& shell) {
  if (!shell.ownsApplicationName())
    return "Another process holds Brindlemux's bus name " + ShellClipboard::kApplicationName.toStdString() +
           ", and the GNOME Shell extension serves only that one: Brindlemux records X11 programs' copies only.";
  return "The Brindlemux GNOME Shell extension serves another Brindlemux program: run brindlemux "
         "--install-gnome-extension with this one. Until then it records X11 programs' copies only.";
}

const std::string kNotShell =
    "A process other than GNOME Shell holds the Brindlemux GNOME Shell extension's bus name " +
    ShellClipboard::kExtensionName.toStdString() + ": Brindlemux does not believe it and records X11 programs' "
    "copies only.";

}  // namespace

void GnomePasteboard::setCopyCeiling(const MimePasteboard::CopyCeiling& ceiling) {
  throughShell_.setCopyCeiling(ceiling);
  x11_->setCopyCeiling(ceiling);
}

void GnomePasteboard::setCrashNote(CrashNote* note) {
  throughShell_.setCrashNote(note);
  x11_->setCrashNote(note);
}

GnomePasteboard::GnomePasteboard(std::unique_ptr<QtPasteboard> x11, std::unique_ptr<X11Clipboard> x11Writes,
                                 std::shared_ptr<X11OfferServer> x11Offers, QClipboard& clipboard,
                                 ImageCodec& images, Console& console)
    : console_(console),
      shell_(QDBusConnection::sessionBus()),
      throughShell_(shell_, clipboard, images, std::move(x11Writes), std::move(x11Offers)),
      x11_(std::move(x11)),
      said_(ShellClipboard::Status::kServing) {
  shell_.setChangeHandler([this] { throughShell_.takeChange(); });
  shell_.setStatusHandler([this] { statusChanged(); });
  throughShell_.setChangeObserver([this] { told(throughShell_); });
  x11_->setChangeObserver([this] { told(*x11_); });
  if (shell_.status() == ShellClipboard::Status::kAbsent) {
    // Started at login there may be no terminal to read the line.
    console_.printLine(kSetUp);
    notifyDesktop(QStringLiteral("Brindlemux"), QString::fromUtf8(kSetUp));
    said_ = ShellClipboard::Status::kAbsent;
  } else {
    statusChanged();
  }
}

Pasteboard& GnomePasteboard::active() {
  if (shell_.status() == ShellClipboard::Status::kServing) return throughShell_;
  return *x11_;
}

// Only the pasteboard in use tells of changes; a switch is one too.
void GnomePasteboard::told(const Pasteboard& from) {
  if (&from == &active() && observer_) observer_();
}

void GnomePasteboard::statusChanged() {
  const auto status = shell_.status();
  x11_->setIdle(status == ShellClipboard::Status::kServing);
  // Running, but not heard yet: nothing to say until it answers or goes.
  if (status != said_ && status != ShellClipboard::Status::kUnanswered) {
    switch (status) {
      case ShellClipboard::Status::kServing:
      case ShellClipboard::Status::kUnanswered:
        break;
      case ShellClipboard::Status::kAbsent:
        console_.printLine(kWentAway);
        break;
      case ShellClipboard::Status::kMismatch:
        console_.printLine(mismatch(shell_.extensionProtocol()));
        break;
      case ShellClipboard::Status::kRefused:
        console_.printLine(refused(shell_));
        break;
      case ShellClipboard::Status::kNotShell:
        console_.printLine(kNotShell);
        break;
    }
    said_ = status;
  }
  if (observer_) observer_();
}

}  // namespace bm::qt
