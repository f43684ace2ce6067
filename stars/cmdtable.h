#pragma once

// The node command table: the message names this node knows, with their ids and
// the help texts that "Help" gives. Rows keep the order in which they were added.

#include <QAnyStringView>
#include <QList>
#include <QString>

struct CmdEntry
{
    int id;
    QString name;
    QString help;
};

class CmdTable
{
public:
    // Appends a row unless its id or its name is already in the table.
    void add(int id, const QString &name, const QString &help);
    // Names without an "@" or "_" prefix, in table order, separated by one space.
    QString names() const;
    // CmdNotFound (8) for an unknown name: a message's name as parsed, or as read
    // from a line's bytes.
    int idOf(QAnyStringView name) const;
    // The same for the name of a line's bytes, looked up at every line received.
    int idOf(QLatin1StringView name) const;
    // Empty for an unknown name.
    QString helpOf(const QString &name) const;

    QList<CmdEntry> rows;
};
