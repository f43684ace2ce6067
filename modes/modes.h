#pragma once

// The ordered set of modes. Turns clicks on a mode's select and capture buttons
// into selectedMode(idx) and captureMode(idx), idx being the mode's position.

#include "modes/mode.h"

#include <QList>
#include <QObject>

class Modes : public QObject
{
    Q_OBJECT
public:
    explicit Modes(QObject *parent = nullptr);
    ~Modes() override;

    // Takes ownership of mode.
    void addMode(Mode *mode);

    QList<Mode *> modes;

Q_SIGNALS:
    void selectedMode(int idx);
    void captureMode(int idx);

public Q_SLOTS:
    void selectedAMode();
    void captureAMode();
    void clear();
};
