#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>

#include "platform/popover.h"

namespace bm::qt {

class TransientWindows;

// A frameless window under the tray icon showing one image. It never takes
// the keyboard or a click: the user is usually about to paste what was just
// copied. A transient one closes at any click that X11 shows us (on it too,
// which goes through to the window under it) and when the tray's menu opens.
class QtPopover : public Popover {
 public:
  explicit QtPopover(TransientWindows& transients);
  ~QtPopover() override;

  void setContentSize(Size size) override;
  void setImage(const Image& image, ImageScaling scaling) override;
  void setBehavior(PopoverBehavior behavior) override { behavior_ = behavior; }
  void showRelativeTo(Rect anchor, StatusButton& button, RectEdge preferredEdge) override;
  void close() override;
  bool isShown() const override;

 private:
  void updatePixmap();

  TransientWindows& transients_;
  std::unique_ptr<QWidget> window_;
  QLabel* label_;
  QImage image_;
  ImageScaling scaling_ = ImageScaling::proportionallyUpOrDown;
  PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
};

}  // namespace bm::qt
