#pragma once

#include <memory>

#include "platform/console.h"
#include "platform/pasteboard.h"
#include "platform/qt/clipboard/qt_pasteboard.h"
#include "platform/qt/clipboard/shell_clipboard.h"
#include "platform/qt/clipboard/shell_pasteboard.h"

namespace bm::qt {

// The clipboard of a GNOME Wayland session, which offers no data-control:
// through Brindlemux's GNOME Shell extension while it serves us, else
// XWayland's X11 clipboard, which shows X11 programs' copies only. Each time
// the extension stops serving, one line says why and what to do; recording
// goes back to it by itself when it serves again.
class GnomePasteboard : public Pasteboard {
 public:
  // `x11` reads XWayland's clipboard; `x11Writes` tells whether a write
  // through the extension took it, and `x11Offers`, the one `x11` serves
  // from too, serves it.
  GnomePasteboard(std::unique_ptr<QtPasteboard> x11, std::unique_ptr<X11Clipboard> x11Writes,
                  std::shared_ptr<X11OfferServer> x11Offers, QClipboard& clipboard, ImageCodec& images,
                  Console& console);

  std::int64_t changeCount() override { return active().changeCount(); }
  std::vector<std::string> types() override { return active().types(); }
  std::vector<Url> readUrls() override { return active().readUrls(); }
  std::optional<Bytes> dataForType(std::string_view type) override { return active().dataForType(type); }
  std::optional<std::string> stringForType(std::string_view type) override { return active().stringForType(type); }
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) override {
    return active().availableTypeFromArray(types);
  }
  std::int64_t clearContents() override { return active().clearContents(); }
  bool setString(const std::string& text, std::string_view type) override { return active().setString(text, type); }
  bool setData(const Bytes& data, std::string_view type) override { return active().setData(data, type); }
  bool writeImage(const Image& image) override { return active().writeImage(image); }
  bool writeFileUrls(const std::vector<Url>& urls) override { return active().writeFileUrls(urls); }
  void setChangeObserver(std::function<void()> observer) override { observer_ = std::move(observer); }

  const ShellClipboard& shell() const { return shell_; }
  // For both ways of reading.
  void setCopyCeiling(const MimePasteboard::CopyCeiling& ceiling);
  void setCrashNote(CrashNote* note);

 private:
  Pasteboard& active();
  void statusChanged();
  void told(const Pasteboard& from);

  Console& console_;
  ShellClipboard shell_;
  ShellPasteboard throughShell_;
  std::unique_ptr<QtPasteboard> x11_;
  ShellClipboard::Status said_;  // what the last line was about
  std::function<void()> observer_;
};

}  // namespace bm::qt
