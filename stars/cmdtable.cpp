/*
 * Finds rows by scanning the list from the front; add() admits no id or name twice, so a lookup
 * among its rows has at most one match.
 */
#include "stars/cmdtable.h"

#include "stars/amsg.h"

#include <QDebug>
#include <QStringList>

void CmdTable::add(int id, const QString &name, const QString &help)
{
    // On a clash the earlier row stays and the new one is dropped, with only a debug line to tell.
    for (const CmdEntry &row : std::as_const(rows)) {
        if (row.id == id) {
            qDebug().noquote() << "Duplicated id" << id << name << help;
            return;
        }
        if (row.name == name) {
            qDebug().noquote() << "Duplicated msg" << id << name << help;
            return;
        }
    }
    rows.append(CmdEntry{id, name, help});
}

QString CmdTable::names() const
{
    QStringList list;
    for (const CmdEntry &row : rows) {
        if (!row.name.startsWith(u'@') && !row.name.startsWith(u'_'))
            list.append(row.name);
    }
    return list.join(u' ');
}

// Case counts: with a row "Help", the name "help" gives 8.
int CmdTable::idOf(QAnyStringView name) const
{
    for (const CmdEntry &row : rows) {
        if (QAnyStringView::equal(row.name, name))
            return row.id;
    }
    return CmdNotFound;
}

int CmdTable::idOf(QLatin1StringView name) const
{
    // Most rows differ in length; only those that agree are compared.
    for (const CmdEntry &row : rows) {
        if (row.name.size() == name.size() && row.name == name)
            return row.id;
    }
    return CmdNotFound;
}

QString CmdTable::helpOf(const QString &name) const
{
    for (const CmdEntry &row : rows) {
        if (row.name == name)
            return row.help;
    }
    // A known row without help text, such as listnodes, also gives an empty string, so
    // answerHelp() checks idOf() first.
    return QString();
}
