/*
 * Keeps the modes in the order they were added and finds a clicked button's mode by comparing
 * sender() with the stored buttons, so the index sent is the mode's position at the time of the
 * click.
 */
#include "modes/modes.h"

#include <utility>

Modes::Modes(QObject *parent) : QObject(parent)
{
}

Modes::~Modes()
{
    clear();
}

void Modes::addMode(Mode *mode)
{
    // Both buttons must still exist here, since the connections are made on them.
    modes.append(mode);
    connect(mode->selectButton, &QPushButton::clicked, this, &Modes::selectedAMode);
    connect(mode->captureButton, &QPushButton::clicked, this, &Modes::captureAMode);
}

void Modes::selectedAMode()
{
    const QObject *button = sender();
    for (int i = 0; i < modes.size(); ++i) {
        if (modes.at(i)->selectButton.data() == button)
            Q_EMIT selectedMode(i);
    }
}

void Modes::captureAMode()
{
    const QObject *button = sender();
    for (int i = 0; i < modes.size(); ++i) {
        if (modes.at(i)->captureButton.data() == button)
            Q_EMIT captureMode(i);
    }
}

void Modes::clear()
{
    // Taken out first so that nothing reached from a destructor sees a half-deleted list.
    const QList<Mode *> old = std::exchange(modes, {});
    for (Mode *mode : old)
        delete mode;
}
