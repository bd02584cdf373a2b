#include "ui/form_style.h"

#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QWidget>

namespace quorvix::ui {

QFont MsSansSerif(qreal points, bool bold) {
    QFont font;
    // Tried in order: the designed face, its TrueType successor, then faces of similar width (Liberation Sans
    // is installed by the bootstrap script), then DejaVu, which is wider and may crowd a caption.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, const QRect& rect, const char* toolTip) {
    auto* button = new QPushButton(QLatin1String(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    if (toolTip != nullptr) {
        button->setToolTip(QLatin1String(toolTip));
    }
    return button;
}

Qt::WindowFlags FixedFrameFlags(FixedFrame frame) {
    // The customised title bar has only the buttons named (a close box comes with the control menu); the fixed-size
    // hint gives the thin border of a dialog on Windows.
    const Qt::WindowFlags titled = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    switch (frame) {
    case FixedFrame::Main:
        return Qt::Window | titled;
    case FixedFrame::Dialog:
        return Qt::Dialog | titled;
    case FixedFrame::Bare:
        return Qt::Tool | Qt::FramelessWindowHint;
    }
    return Qt::Dialog | titled;
}

void SetFixedFrame(QWidget* window, FixedFrame frame, const QSize& size) {
    window->setWindowFlags(FixedFrameFlags(frame));
    window->setFixedSize(size);
}

} // namespace quorvix::ui
