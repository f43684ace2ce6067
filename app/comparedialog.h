#pragma once

// The comparison of a mode of the loaded grid with the machine now, another mode of
// the grid or the same mode of another mode file: a summary line, one row per
// channel, "Only differences", and from a comparison with the machine "Use as ToBe".
// What it shows comes from app/comparison; the other file is read by the session
// with the bounds of a load, leaving the grid as it is.

#include "app/comparison.h"
#include "modes/modesfile.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QPushButton;
class QTableWidget;
class Session;

class CompareDialog : public QDialog
{
    Q_OBJECT

public:
    // session is not owned and must outlive this dialog.
    CompareDialog(Session *session, QWidget *parent = nullptr);

    // The loaded file's name, as the rows of channels only in it say.
    void setFileName(const QString &name);
    // Takes the grid's modes anew and compares again.
    void refresh();
    // Shows mode (of the grid's modes) compared; another index changes nothing.
    void setMode(int mode);
    // Reads fname as the other file and compares the mode with it; false, with the
    // session's log lines, when it cannot be read (the last file read stays).
    bool chooseOtherFile(const QString &fname);

Q_SIGNALS:
    // Use as ToBe was clicked on a comparison of mode with the machine.
    void useAsToBeRequested(int mode);

private:
    static constexpr int kAgainstMachine = -1;
    static constexpr int kAgainstFile = -2;

    // Against the machine (kAgainstMachine), mode other of the grid, or the other file
    // (kAgainstFile).
    void setAgainst(int other);
    void compare();
    void showRows();
    void openFileDialog();
    int againstNow() const;

    Session *session;
    QString fileName;
    QString otherName;
    ModesFileLoad other;
    bool otherRead = false;
    Comparison shown;
    QString nameA;
    QString nameB;

    QComboBox *modeBox = nullptr;
    QComboBox *againstBox = nullptr;
    QPushButton *fileButton = nullptr;
    QLabel *summaryLabel = nullptr;
    QCheckBox *onlyDifferences = nullptr;
    QTableWidget *rowsTable = nullptr;
    QPushButton *useButton = nullptr;
    QPointer<QFileDialog> fileDialog;
};
