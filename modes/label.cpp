#include "modes/label.h"

#include "modes/stylesheet.h"

Label::Label(const QString &text, const QString &styleSheet) : QLabel(text)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    applyStyleSheet(this, styleSheet);
}
