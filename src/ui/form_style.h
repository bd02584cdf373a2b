#pragma once

// What the windows share in look: twips, colours, the MS Sans Serif text, the push buttons and the fixed frames.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <Qt>

class QPushButton;
class QWidget;

namespace quorvix::ui {

/// Layouts are designed in twips; 15 twips make one device-independent pixel (1440 to the inch at 96 dpi).
inline constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

/// A rectangle given in twips (left, top, width, height), in pixels.
inline QRect TwipsRect(int left, int top, int width, int height) {
    return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

inline const QColor kMainBackground{192, 255, 192};  // light green
inline const QColor kValueBackground{255, 255, 192}; // light yellow
inline const QColor kNoticeBackground{255, 255, 0};  // yellow
inline const QColor kNoticeText{0, 0, 255};          // blue

/// MS Sans Serif where it is installed, otherwise the closest sans-serif face there is.
QFont MsSansSerif(qreal points, bool bold = false);

/// Gives \p widget's palette \p colour in \p role.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

/// A push button on \p parent: its object name, caption and place, and the tool-tip when there is one.
QPushButton* AddButton(QWidget* parent, const char* name, const char* text, const QRect& rect,
                       const char* toolTip = nullptr);

/// The frame of a window the user cannot resize. None has a minimise or maximise box.
enum class FixedFrame {
    Main,   ///< a top-level window, shown in the task bar: title bar, control menu and close box
    Dialog, ///< a dialog: title bar, control menu and close box
    Bare,   ///< a thin border without a title bar, kept out of the task bar
};

/// The window flags of \p frame. Each names the buttons it has, so that no window system adds the minimise and
/// maximise boxes a plain window gets, and asks for a border that cannot be dragged.
Qt::WindowFlags FixedFrameFlags(FixedFrame frame);

/// Gives \p window the flags of \p frame and the fixed size \p size, which the window system is told of as equal
/// least and greatest sizes.
void SetFixedFrame(QWidget* window, FixedFrame frame, const QSize& size);

} // namespace quorvix::ui
