#pragma once

// Keeps a set of file dialogs in one directory: when the user enters a directory
// or highlights an entry in one registered dialog, the others follow. The group
// does not own the dialogs.

#include <QDir>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QString>

class FDGroup : public QObject
{
    Q_OBJECT

public:
    explicit FDGroup(QObject *parent = nullptr);

    void addDialog(QFileDialog *dialog);

    // Registration order, no duplicates; a dialog that is destroyed drops out.
    QList<QFileDialog *> dialogs;

private Q_SLOTS:
    void currentChanged(const QString &path);
    void directoryEntered(const QString &dir);

private:
    void moveOthersTo(const QDir &target);

    // True while the group itself moves dialogs: what they emit then is not the user's.
    bool moving = false;
};
