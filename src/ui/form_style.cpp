#include "ui/form_style.h"

#include <QPushButton>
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

} // namespace quorvix::ui
