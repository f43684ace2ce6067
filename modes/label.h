#pragma once

// A centred, framed label with a background style sheet: the header cells and
// the fixed texts (ID, name, group, driver, channel) of the mode grid.

#include <QLabel>
#include <QString>

class Label : public QLabel
{
    Q_OBJECT
public:
    Label(const QString &text, const QString &styleSheet);
};
