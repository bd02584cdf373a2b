#pragma once

// What the windows share in look: twips, colours, the MS Sans Serif text and the push buttons.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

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

} // namespace quorvix::ui
