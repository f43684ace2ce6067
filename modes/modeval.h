#pragma once

// One value cell of a channel (current, to-be or a mode's value). It knows
// whether its value means "not used in this mode" and colours itself by its
// content and by the highlight flag.

#include "modes/ledit.h"

#include <QString>

class ModeVal : public LEdit
{
    Q_OBJECT
public:
    explicit ModeVal(const QString &val);

    // The texts that mark a channel as not used in a mode, compared exactly.
    static bool isInUse(const QString &val);

    bool inUse = true;
    bool hiLight = false;

public Q_SLOTS:
    // Replaces QLineEdit::setText for value cells: recomputes inUse and the colour.
    void setText(const QString &val);
    void setHiLight(bool f);

private:
    void showText(const QString &text);
};
