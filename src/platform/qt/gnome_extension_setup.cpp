#include "platform/qt/gnome_extension_setup.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <optional>

#include "platform/qt/clipboard/shell_clipboard.h"

namespace bm::qt {
namespace {

// The forms this binary carries (Qt resources): ES modules from GNOME Shell
// 45 on, the older imports before.
constexpr int kFirstModulesShell = 45;
const QString kShellService = QStringLiteral("org.gnome.Shell");

std::optional<int> majorVersionIn(const QString& text) {
  const auto match = QRegularExpression(QStringLiteral("(\\d+)(\\.\\d+)*")).match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

// The running shell's version, else the installed one's.
std::optional<int> shellMajorVersion(QDBusConnection& bus) {
  auto get = QDBusMessage::createMethodCall(kShellService, QStringLiteral("/org/gnome/Shell"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kShellService << QStringLiteral("ShellVersion");
  if (bus.isConnected()) {
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      const QString shown = reply.arguments()[0].value<QDBusVariant>().variant().toString();
      if (auto version = majorVersionIn(shown)) return version;
    }
  }
  QProcess shell;
  shell.start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
  if (!shell.waitForFinished(5000) || shell.exitCode() != 0) return std::nullopt;
  return majorVersionIn(QString::fromUtf8(shell.readAllStandardOutput()));
}

// Replaces `target` with a copy of the resource folder `source`. False, with
// the reason in `error`, when a file could not be written.
bool copyFolder(const QString& source, const QString& target, QString& error) {
  if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) {
    error = QStringLiteral("cannot remove the older copy in ") + target;
    return false;
  }
  QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString file = files.next();
    const QString copy = target + file.mid(source.size());
    QFile in(file);
    QFile out(copy);
    if (!QDir().mkpath(QFileInfo(copy).path()) || !in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0) {
      error = QStringLiteral("cannot write ") + copy + QStringLiteral(": ") + out.errorString();
      return false;
    }
  }
  return true;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& error) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return true;
  error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
  return false;
}

// Asks the running shell to enable it; it can only if it found the
// extension when it started.
bool enableInRunningShell(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  auto enable = QDBusMessage::createMethodCall(kShellService, QStringLiteral("/org/gnome/Shell"),
                                               QStringLiteral("org.gnome.Shell.Extensions"),
                                               QStringLiteral("EnableExtension"));
  enable << ShellClipboard::kExtensionUuid;
  const QDBusMessage reply = bus.call(enable, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// A key of the shell's settings as gsettings shows it; nullopt when it cannot be read.
std::optional<QString> shellSetting(const QString& key) {
  QProcess get;
  get.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.shell"), key});
  if (!get.waitForFinished(5000) || get.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(get.readAll()).trimmed();
}

// One of the shell's lists of extension uuids: "['a@b', 'c@d']" or "@as []".
std::optional<QStringList> readUuids(const QString& key) {
  const auto shown = shellSetting(key);
  if (!shown) return std::nullopt;
  QStringList uuids;
  const auto names = QRegularExpression(QStringLiteral("'([^']*)'")).globalMatch(*shown);
  for (auto it = names; it.hasNext();) uuids.append(it.next().captured(1));
  return uuids;
}

bool writeUuids(const QString& key, const QStringList& uuids) {
  QString list;
  for (const QString& name : uuids) list += (list.isEmpty() ? "'" : ", '") + name + "'";
  QProcess set;
  set.start(QStringLiteral("gsettings"),
            {QStringLiteral("set"), QStringLiteral("org.gnome.shell"), key, "[" + list + "]"});
  return set.waitForFinished(5000) && set.exitCode() == 0;
}

// Adds it to the extensions the shell enables at login, and takes it off
// those the user disabled, which win over the enabled ones.
bool enableAtLogin(QString& error) {
  for (const auto& [key, wanted] : {std::pair{QStringLiteral("enabled-extensions"), true},
                                    std::pair{QStringLiteral("disabled-extensions"), false}}) {
    auto uuids = readUuids(key);
    if (!uuids) {
      error = "gsettings could not read org.gnome.shell " + key;
      return false;
    }
    if (uuids->contains(ShellClipboard::kExtensionUuid) == wanted) continue;
    if (wanted)
      uuids->append(ShellClipboard::kExtensionUuid);
    else
      uuids->removeAll(ShellClipboard::kExtensionUuid);
    if (!writeUuids(key, *uuids)) {
      error = "gsettings could not write org.gnome.shell " + key;
      return false;
    }
  }
  return true;
}

// Whether the extension serves this protocol on the bus within a moment.
bool runsNow(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QElapsedTimer elapsed;
  elapsed.start();
  while (!bus.interface()->isServiceRegistered(ShellClipboard::kExtensionName)) {
    if (elapsed.elapsed() > 2000) return false;
    QThread::msleep(50);
  }
  return true;
}

}  // namespace

int installGnomeExtension(std::ostream& out) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const auto shell = shellMajorVersion(bus);
  if (!shell) {
    out << "GNOME Shell is neither running nor installed here: the extension is for GNOME only." << std::endl;
    return 1;
  }
  const QString form = *shell >= kFirstModulesShell ? QStringLiteral("modules") : QStringLiteral("legacy");
  const QString source = QStringLiteral(":/gnome-extension/") + form + "/" + ShellClipboard::kExtensionUuid;
  const QString target = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/gnome-shell/extensions/") + ShellClipboard::kExtensionUuid;
  const bool wasRunning = bus.isConnected() && bus.interface()->isServiceRegistered(ShellClipboard::kExtensionName);
  // It serves this binary alone, wherever it is installed.
  const QString binary = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  QString error;
  if (!copyFolder(source, target, error) ||
      !writeFile(target + QStringLiteral("/binary-path"), binary.toUtf8() + '\n', error) ||
      !enableAtLogin(error)) {
    out << "The Brindlemux GNOME Shell extension could not be installed: " << error.toStdString() << "." << std::endl;
    return 1;
  }
  out << "Installed the Brindlemux GNOME Shell extension (for GNOME Shell " << *shell << ") in " << target.toStdString()
      << ", serving " << binary.toStdString() << "." << std::endl;
  // A shell keeps the copy it loaded until the next login.
  if (wasRunning)
    out << "It was running already: GNOME Shell loads this copy at the next login." << std::endl;
  else if (enableInRunningShell(bus) && runsNow(bus))
    out << "It is enabled and runs now." << std::endl;
  else
    out << "It is enabled: log out and in again for GNOME Shell to load it." << std::endl;
  // The switch of the Extensions app, which no list overrides: the user's to turn on.
  if (shellSetting(QStringLiteral("disable-user-extensions")) == QStringLiteral("true"))
    out << "GNOME runs no extension of yours while its switch for them is off (the Extensions app, or gsettings "
           "set org.gnome.shell disable-user-extensions false): turn it on for this one to run."
        << std::endl;
  if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
    out << "A tray host runs (the AppIndicator extension): Brindlemux's icon shows in the top bar." << std::endl;
  else
    out << "No tray host runs: install and enable GNOME's AppIndicator extension "
           "(gnome-shell-extension-appindicator) for Brindlemux's icon in the top bar."
        << std::endl;
  return 0;
}

}  // namespace bm::qt
