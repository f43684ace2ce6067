#include "modes/ledit.h"

#include "modes/stylesheet.h"

LEdit::LEdit(double value, const QString &styleSheet, QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyleSheet(this, styleSheet);
    QLineEdit::setText(QString::number(value, 'g', 6));
}
