/*
 * Builds the load and save dialogs in layers: the shared base constructor sets up a non-modal Qt
 * widget dialog, then each derived constructor adds its own accept mode, file mode and name
 * filters.
 */
#include "util/filedialogs.h"

QStringList defaultFileDialogFilters()
{
    return {QStringLiteral("Text Files (*.txt *.dat *)"), QStringLiteral("Any Files (* *.*)")};
}

_FileDialog::_FileDialog(const QString &title, QWidget *parent)
    : QFileDialog(parent, QString(), QString(), QString())
{
    // Added to the options already set, so that none of them is lost.
    setOptions(options() | QFileDialog::DontUseNativeDialog);
    setWindowTitle(title);
    setDirectory(QString());
    // The main window must stay usable while a dialog is open.
    setModal(false);
}

SelectLoadFileDialog::SelectLoadFileDialog(const QString &title, const QStringList &nameFilters,
                                           QFileDialog::FileMode mode, QWidget *parent)
    : _FileDialog(title, parent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(mode);
    setNameFilters(nameFilters);
}

SelectSaveFileDialog::SelectSaveFileDialog(const QString &title, const QStringList &nameFilters,
                                           QWidget *parent)
    : _FileDialog(title, parent)
{
    // AnyFile also accepts a name that does not exist yet, as saving a new file needs.
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptSave);
    setNameFilters(nameFilters);
}
