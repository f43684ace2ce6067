#pragma once

// Reads the channels and mode names of a mode definition file, the way the
// program reads it, so that the simulator offers exactly the channels that the
// program will address.

#include <QList>
#include <QString>
#include <QStringList>

struct SimChannelRow
{
    QString driver;
    QString ch;
    QStringList values; // one per mode; "NO" where the channel is not used
};

struct SimModes
{
    QStringList modeNames;
    QStringList modeIds;
    QList<SimChannelRow> rows; // "DEF" rows in file order
};

// False when the file cannot be opened; error then names it.
bool readSimModes(const QString &fileName, SimModes &modes, QString &error);

// The position of the mode that text names: a mode number from 0, else a mode
// name, else a mode ID; -1 when none matches.
int findSimMode(const SimModes &modes, const QString &text);
