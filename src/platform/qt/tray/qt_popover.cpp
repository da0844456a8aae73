#include "platform/qt/tray/qt_popover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "shared/qt_image_codec.h"
#include "platform/qt/tray/qt_status_bar.h"
#include "platform/qt/tray/transient_windows.h"

namespace bm::qt {
QtPopover::QtPopover(TransientWindows& transients)
    : transients_(transients),
      // Clicks go through it to the window under it: placed at the pointer,
      // it would otherwise take the next click from where it was meant to go.
      window_(std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::WindowTransparentForInput)),
      label_(new QLabel(window_.get())) {
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  window_->setObjectName("BrindlemuxPopover");
  // Named, so that neither assistive technology nor a search for the tray
  // icon's window by name takes it for another window of ours.
  window_->setWindowTitle(QStringLiteral("Image preview"));
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  label_->setAlignment(Qt::AlignCenter);
}

QtPopover::~QtPopover() = default;

void QtPopover::setContentSize(Size size) {
  window_->setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
  updatePixmap();
}

void QtPopover::setImage(const Image& image, ImageScaling scaling) {
  image_ = toQImage(image);
  scaling_ = scaling;
  updatePixmap();
}

void QtPopover::updatePixmap() {
  if (image_.isNull()) return;
  const QSize box = window_->size();
  QImage shown = image_;
  switch (scaling_) {
    case ImageScaling::proportionallyUpOrDown:
      shown = image_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      break;
    case ImageScaling::proportionallyDown:
      if (image_.width() > box.width() || image_.height() > box.height())
        shown = image_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      break;
    case ImageScaling::axesIndependently:
      shown = image_.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      break;
    case ImageScaling::none:
      break;
  }
  label_->setPixmap(QPixmap::fromImage(shown));
}

void QtPopover::showRelativeTo(Rect, StatusButton& button, RectEdge) {
  // The anchor is always the whole button: place the window under the icon,
  // or above it when the tray is at the bottom of the screen. Where the tray
  // does not say where its icon is (StatusNotifierItem hosts), the pointer is
  // the one place the user is sure to see.
  Rect icon;
  if (const auto* tray = dynamic_cast<QtStatusButton*>(&button)) icon = tray->screenGeometry();
  if (icon.width <= 0 || icon.height <= 0) {
    const QPoint pointer = QCursor::pos();
    icon = {static_cast<double>(pointer.x()), static_cast<double>(pointer.y()), 0, 0};
  }
  const QPoint iconCenter(static_cast<int>(icon.x + icon.width / 2), static_cast<int>(icon.y + icon.height / 2));
  const QScreen* screen = QGuiApplication::screenAt(iconCenter);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const QSize size = window_->size();
  int x = iconCenter.x() - size.width() / 2;
  int y = static_cast<int>(icon.y + icon.height);
  if (y + size.height() > available.bottom()) y = static_cast<int>(icon.y) - size.height();
  x = std::clamp(x, available.left(), std::max(available.left(), available.right() - size.width()));
  window_->move(x, std::max(y, available.top()));
  window_->show();
  if (behavior_ == PopoverBehavior::transient) transients_.add(*window_);
}

void QtPopover::close() { window_->hide(); }

bool QtPopover::isShown() const { return window_->isVisible(); }

}  // namespace bm::qt
