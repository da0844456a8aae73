#pragma once

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/clipboard/mime_types.h"
#include "platform/qt/clipboard/qt_pasteboard.h"
#include "platform/qt/clipboard/shell_pasteboard.h"
#include "platform/qt/clipboard/wayland_pasteboard.h"
#include "platform/qt/clipboard/x11_clipboard.h"
#include "platform/qt/clipboard/wl_clipboard_tools.h"
#include "platform/sim/sim_platform.h"
#include "shared/qt_image_codec.h"

namespace bm::contract {

// Types with their bytes, in the order an application offers them.
using Offer = std::vector<std::pair<std::string, Bytes>>;

// Each adaptor gives the platform's pasteboard and lets another application
// replace its contents: with typed bytes, or with a list of URLs as a file
// manager or a browser copies them (the URLs also as plain text).
class SimPasteboardAdaptor {
 public:
  static constexpr const char* kName = "Sim";

  Pasteboard& pasteboard() { return world_.pasteboard; }
  void otherApplicationCopies(const Offer& offer) { world_.pasteboard.copyItems({offer}); }
  void otherApplicationCopiesUrls(const std::vector<std::string>& urls) { world_.pasteboard.copyUrls(urls); }

 private:
  sim::SimWorld world_;
};

// The offscreen platform's clipboard; another application's copy is a
// QMimeData set on it directly. Text goes under text/plain as raw bytes, as
// Qt lists an X11 owner's UTF8_STRING.
class QtPasteboardAdaptor {
 public:
  static constexpr const char* kName = "Qt";

  Pasteboard& pasteboard() { return pasteboard_; }
  void otherApplicationCopies(const Offer& offer) {
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : offer) {
      const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      data->setData(type == kPasteboardTypeString ? QString("text/plain") : qt::mimeTypeFor(type), raw);
    }
    QApplication::clipboard()->setMimeData(data);  // takes ownership
  }
  void otherApplicationCopiesUrls(const std::vector<std::string>& urls) {
    QByteArray list, text;
    for (const auto& url : urls) {
      list += QByteArray::fromStdString(url) + "\r\n";
      text += (text.isEmpty() ? "" : "\n") + QByteArray::fromStdString(url);
    }
    auto* data = new QMimeData;
    data->setData(qt::kUriListMime, list);
    data->setData("text/plain", text);
    QApplication::clipboard()->setMimeData(data);  // takes ownership
  }

 private:
  qt::QtImageCodec images_;
  qt::QtPasteboard pasteboard_{*QApplication::clipboard(), images_};
};

// The tests' clipboard_owner program ($CLIPBOARD_OWNER), started as another
// application that copies: `options`, then each type with a file of its bytes.
class ClipboardOwners {
 public:
  explicit ClipboardOwners(QStringList options) : options_(std::move(options)) {}
  ~ClipboardOwners() {
    for (auto& owner : owners_) {
      owner->terminate();
      owner->waitForFinished(5000);
    }
  }

  // Ready once it owns the clipboard; false when it never says so.
  bool copies(const Offer& offer) {
    QStringList arguments;
    for (const auto& [type, bytes] : offer) {
      const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      arguments << "--type" << qt::mimeTypeFor(type) << "--file" << file(raw);
    }
    return start(arguments);
  }
  bool copiesUrls(const std::vector<std::string>& urls) {
    QByteArray list, text;
    for (const auto& url : urls) {
      list += QByteArray::fromStdString(url) + "\r\n";
      text += (text.isEmpty() ? "" : "\n") + QByteArray::fromStdString(url);
    }
    return start({"--type", qt::kUriListMime, "--file", file(list), "--type", "text/plain", "--file", file(text)});
  }

 private:
  QString file(const QByteArray& bytes) {
    files_.push_back(std::make_unique<QTemporaryFile>());
    files_.back()->open();
    files_.back()->write(bytes);
    files_.back()->flush();
    return files_.back()->fileName();
  }

  bool start(const QStringList& arguments) {
    owners_.push_back(std::make_unique<QProcess>());
    QProcess& owner = *owners_.back();
    owner.setStandardErrorFile(QProcess::nullDevice());  // its request log
    owner.start(qEnvironmentVariable("CLIPBOARD_OWNER"), options_ + arguments);
    return owner.waitForReadyRead(5000);
  }

  QStringList options_;
  std::vector<std::unique_ptr<QProcess>> owners_;
  std::vector<std::unique_ptr<QTemporaryFile>> files_;
};

// The desktop pasteboard on a real X11 display (QT_QPA_PLATFORM=xcb, under
// Xvfb); another application's copy is a clipboard_owner. Text goes under
// text/plain;charset=utf-8, whose bytes a Qt owner serves as given (it would
// re-encode its text/plain). Elsewhere these cases are skipped.
class X11PasteboardAdaptor {
 public:
  static constexpr const char* kName = "X11";
  static bool available() {
    return QGuiApplication::platformName() == "xcb" && qEnvironmentVariableIsSet("CLIPBOARD_OWNER");
  }

  Pasteboard& pasteboard() { return pasteboard_; }
  void otherApplicationCopies(const Offer& offer) { waitForChange([&] { return owners_.copies(offer); }); }
  void otherApplicationCopiesUrls(const std::vector<std::string>& urls) {
    waitForChange([&] { return owners_.copiesUrls(urls); });
  }

 private:
  static std::unique_ptr<qt::X11Clipboard> connectIfAvailable() {
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return available() && x11 ? qt::X11Clipboard::connect(x11->connection()) : nullptr;
  }

  static std::shared_ptr<qt::X11OfferServer> serveIfAvailable() {
    return available() ? qt::X11OfferServer::start() : nullptr;
  }

  // X11 tells of the copy through the event loop: it is run until the
  // pasteboard has heard of it, or for a few seconds when it never does.
  template <typename Copy>
  void waitForChange(Copy copy) {
    const auto before = pasteboard_.changeCount();
    if (!copy()) return;  // the test's own checks fail
    const QDeadlineTimer deadline(3000);
    while (pasteboard_.changeCount() == before && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  qt::QtImageCodec images_;
  qt::QtPasteboard pasteboard_{*QApplication::clipboard(), images_, connectIfAvailable(), serveIfAvailable()};
  ClipboardOwners owners_{{}};
};

// Makes another application's copy, then runs the event loop, through which
// the compositor or the shell tells of it, until the pasteboard has heard
// of it, or for a few seconds when it never does.
template <typename Copy>
void waitForChange(Pasteboard& pasteboard, Copy copy) {
  const auto before = pasteboard.changeCount();
  if (!copy()) return;  // the test's own checks fail
  const QDeadlineTimer deadline(3000);
  while (pasteboard.changeCount() == before && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The desktop pasteboard in a Wayland session with data-control (a headless
// sway that the test starts); another application's copy is a
// clipboard_owner serving the selection through data-control. Elsewhere
// these cases are skipped.
class WaylandPasteboardAdaptor {
 public:
  static constexpr const char* kName = "Wayland";
  static bool available() {
    return qt::test::inTestCompositor() && qEnvironmentVariableIsSet("CLIPBOARD_OWNER");
  }

  WaylandPasteboardAdaptor() {
    if (!available()) return;
    auto wayland = qt::WaylandClipboard::connect();
    auto reads = qt::WaylandClipboard::connect();
    if (wayland && reads)
      pasteboard_ = std::make_unique<qt::WaylandPasteboard>(std::move(wayland), std::move(reads), images_);
  }

  Pasteboard& pasteboard() {
    if (!pasteboard_) throw std::runtime_error("no data-control found on the test compositor");
    return *pasteboard_;
  }
  void otherApplicationCopies(const Offer& offer) {
    waitForChange(*pasteboard_, [&] { return owners_.copies(offer); });
  }
  void otherApplicationCopiesUrls(const std::vector<std::string>& urls) {
    waitForChange(*pasteboard_, [&] { return owners_.copiesUrls(urls); });
  }

 private:

  qt::QtImageCodec images_;
  std::unique_ptr<qt::WaylandPasteboard> pasteboard_;
  ClipboardOwners owners_{{"--wayland"}};
};

// The pasteboard of a headless GNOME Shell session that the test starts,
// read through Brindlemux's extension and written on XWayland
// (QT_QPA_PLATFORM=xcb); another application's copy is an X11
// clipboard_owner there, which the shell sees as any other owner. Elsewhere
// these cases are skipped.
class GnomePasteboardAdaptor {
 public:
  static constexpr const char* kName = "Gnome";
  static bool available() {
    return qEnvironmentVariableIsSet("BRINDLEMUX_TEST_GNOME") && QGuiApplication::platformName() == "xcb" &&
           qEnvironmentVariableIsSet("CLIPBOARD_OWNER");
  }

  GnomePasteboardAdaptor() {
    if (!available()) return;
    shell_ = std::make_unique<qt::ShellClipboard>(QDBusConnection::sessionBus());
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    pasteboard_ = std::make_unique<qt::ShellPasteboard>(
        *shell_, *QApplication::clipboard(), images_, x11 ? qt::X11Clipboard::connect(x11->connection()) : nullptr,
        x11 ? qt::X11OfferServer::start() : nullptr);
    shell_->setChangeHandler([this] {
      pasteboard_->takeChange();
      ++told_;
    });
    settle();
  }

  Pasteboard& pasteboard() {
    if (!shell_ || shell_->status() != qt::ShellClipboard::Status::kServing)
      throw std::runtime_error("the Brindlemux extension does not serve this process (status " +
                               std::to_string(shell_ ? static_cast<int>(shell_->status()) : -1) + ")");
    return *pasteboard_;
  }
  void otherApplicationCopies(const Offer& offer) {
    waitForChange(*pasteboard_, [&] { return owners_.copies(offer); });
    settleCount();
  }
  void otherApplicationCopiesUrls(const std::vector<std::string>& urls) {
    waitForChange(*pasteboard_, [&] { return owners_.copiesUrls(urls); });
    settleCount();
  }

 private:
  // The shell may tell one copy more than once, as it learns its types; each
  // is read in turn once the one before is counted. The copy is the last.
  void settleCount() {
    const QDeadlineTimer deadline(3000);
    for (auto count = pasteboard_->changeCount(); !deadline.hasExpired();) {
      const QDeadlineTimer quiet(300);
      while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (std::exchange(count, pasteboard_->changeCount()) == count) return;
    }
  }

  // What the test before wrote reaches the shell after a while (the shell
  // asks for its types): let the shell tell of it, until it has been quiet
  // for a moment.
  void settle() {
    const QDeadlineTimer deadline(3000);
    for (int seen = -1; seen != told_ && !deadline.hasExpired();) {
      seen = told_;
      const QDeadlineTimer quiet(300);
      while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

  qt::QtImageCodec images_;
  int told_ = 0;  // changes the shell told
  std::unique_ptr<qt::ShellClipboard> shell_;
  std::unique_ptr<qt::ShellPasteboard> pasteboard_;
  ClipboardOwners owners_{{}};
};

}  // namespace bm::contract
