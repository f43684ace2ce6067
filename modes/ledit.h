#pragma once

// A right-aligned line edit with a background style sheet: the base of every
// value cell of the mode grid.

#include <QLineEdit>
#include <QString>

class LEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LEdit(
        double value = 0,
        const QString &styleSheet = QStringLiteral("background-color: rgb(240, 240, 240);"),
        QWidget *parent = nullptr);
};
