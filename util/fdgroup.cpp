#include "util/fdgroup.h"

#include <QFileInfo>

FDGroup::FDGroup(QObject *parent) : QObject(parent)
{
}

void FDGroup::addDialog(QFileDialog *dialog)
{
    if (!dialog || dialogs.contains(dialog))
        return;
    dialogs.append(dialog);
    connect(dialog, &QFileDialog::currentChanged, this, &FDGroup::currentChanged);
    connect(dialog, &QFileDialog::directoryEntered, this, &FDGroup::directoryEntered);
    // The owner may delete a dialog before the group; a stale pointer must not stay.
    connect(dialog, &QObject::destroyed, this, [this, dialog] { dialogs.removeAll(dialog); });
}

void FDGroup::currentChanged(const QString &path)
{
    // A missing or empty path gives an empty canonical path, i.e. the current directory.
    moveOthersTo(QDir(QFileInfo(path).canonicalPath()));
}

void FDGroup::directoryEntered(const QString &dir)
{
    moveOthersTo(QDir(dir));
}

void FDGroup::moveOthersTo(const QDir &target)
{
    // setDirectory on a dialog with a highlighted entry makes it emit currentChanged("");
    // answering that would throw the user's own dialog to the current directory.
    if (moving)
        return;
    moving = true;
    const QObject *origin = sender();
    const QString targetPath = target.absolutePath();
    const QList<QFileDialog *> others = dialogs;
    for (QFileDialog *dialog : others) {
        if (dialog == origin || !dialogs.contains(dialog))
            continue;
        if (dialog->directory().absolutePath() != targetPath)
            dialog->setDirectory(targetPath);
    }
    moving = false;
}
