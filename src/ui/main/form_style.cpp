#include "ui/main/form_style.h"

#include <QStringList>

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

} // namespace quorvix::ui
