#pragma once

// Long-lived, non-modal file dialogs for loading and saving: always Qt's own
// widget dialog (never the platform one), so that they can be shown again and keep
// their directory, filter and selection, and so that FDGroup can steer them.

#include <QFileDialog>
#include <QString>
#include <QStringList>

// "Text Files (*.txt *.dat *)", "Any Files (* *.*)"
QStringList defaultFileDialogFilters();

class _FileDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit _FileDialog(const QString &title = QString(), QWidget *parent = nullptr);
};

class SelectLoadFileDialog : public _FileDialog
{
    Q_OBJECT

public:
    explicit SelectLoadFileDialog(const QString &title = QString(),
                                  const QStringList &nameFilters = defaultFileDialogFilters(),
                                  QFileDialog::FileMode mode = QFileDialog::ExistingFiles,
                                  QWidget *parent = nullptr);
};

class SelectSaveFileDialog : public _FileDialog
{
    Q_OBJECT

public:
    explicit SelectSaveFileDialog(const QString &title = QString(),
                                  const QStringList &nameFilters = defaultFileDialogFilters(),
                                  QWidget *parent = nullptr);
};
