/*
 * Compares one mode of the loaded grid with the machine, another mode or a second file, and shows
 * a summary above a table. The two combo boxes hold the choice; a change of either runs compare(),
 * which stores its result in shown, sets the summary and calls showRows() to fill the table. The
 * checkbox calls showRows() alone, so filtering computes nothing anew. The constructor leaves both
 * boxes empty, so refresh() has to run before there is anything to compare.
 */
#include "app/comparedialog.h"

#include "app/session.h"
#include "modes/channeltable.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "util/filedialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The header labels and the texts array in showRows() follow this order, so a new column needs its
// place in all three. ColumnCount stays last because it serves as the number of columns.
enum Column { AddressColumn, AColumn, BColumn, DeltaColumn, VerdictColumn, ColumnCount };

} // namespace

CompareDialog::CompareDialog(Session *session, QWidget *parent) : QDialog(parent), session(session)
{
    setObjectName(QStringLiteral("CompareDialog_"));
    setWindowTitle(tr("Compare"));

    modeBox = new QComboBox(this);
    modeBox->setObjectName(QStringLiteral("CompareMode_"));
    againstBox = new QComboBox(this);
    againstBox->setObjectName(QStringLiteral("CompareAgainst_"));
    fileButton = new QPushButton(tr("Other File…"), this);
    fileButton->setObjectName(QStringLiteral("CompareFile_"));
    auto *choice = new QHBoxLayout;
    choice->addWidget(new QLabel(tr("Mode"), this));
    choice->addWidget(modeBox);
    choice->addWidget(new QLabel(tr("against"), this));
    choice->addWidget(againstBox, 1);
    choice->addWidget(fileButton);

    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("CompareSummary_"));
    // Mode and file names end up in this text; as plain text, a name that looks like markup
    // appears as it is written.
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setWordWrap(true);
    onlyDifferences = new QCheckBox(tr("Only differences"), this);
    onlyDifferences->setObjectName(QStringLiteral("OnlyDifferences_"));
    // Set before toggled is connected, so construction does not already run showRows().
    onlyDifferences->setChecked(true);

    rowsTable = new QTableWidget(0, ColumnCount, this);
    rowsTable->setObjectName(QStringLiteral("CompareRows_"));
    rowsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsTable->verticalHeader()->hide();
    rowsTable->horizontalHeader()->setStretchLastSection(true);

    useButton = new QPushButton(tr("Use as ToBe"), this);
    useButton->setObjectName(QStringLiteral("UseAsToBe_"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(useButton, QDialogButtonBox::ActionRole);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(summaryLabel);
    layout->addWidget(onlyDifferences);
    layout->addWidget(rowsTable, 1);
    layout->addWidget(buttons);
    resize(640, 420);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(modeBox, &QComboBox::currentIndexChanged, this, &CompareDialog::compare);
    connect(againstBox, &QComboBox::currentIndexChanged, this, &CompareDialog::compare);
    connect(onlyDifferences, &QCheckBox::toggled, this, &CompareDialog::showRows);
    connect(fileButton, &QPushButton::clicked, this, &CompareDialog::openFileDialog);
    // A running change holds its targets: the to-be cells take nothing until it ends.
    connect(&session->definitions().table, &ChannelTable::toBeHeldChanged, this,
            [this](bool held) { useButton->setEnabled(!held && againstNow() == kAgainstMachine); });
    // The mode is read at the click, not when the comparison was made. The dialog changes no to-be
    // cell itself; that is left to the receiver of the signal.
    connect(useButton, &QPushButton::clicked, this,
            [this] { Q_EMIT useAsToBeRequested(modeBox->currentIndex()); });
    // Another file loaded: its modes and channels are the ones compared.
    connect(session, &Session::channelsLoaded, this, [this](const QString &, const QString &path) {
        // The name is kept even while the dialog is hidden, but the boxes then still list the
        // former grid's modes until the next refresh().
        fileName = QFileInfo(path).fileName();
        if (isVisible())
            refresh();
    });
    // The machine's values move: a comparison with them follows.
    connect(session, &Session::matchesChanged, this, [this] {
        // Comparisons with a mode or a file read no current values, so they need no update here.
        if (isVisible() && againstNow() == kAgainstMachine)
            compare();
    });
}

void CompareDialog::setFileName(const QString &name)
{
    fileName = name;
}

void CompareDialog::refresh()
{
    // Both choices are taken before clear() loses them. The mode is kept by position and the other
    // side by its item data. With position 4 chosen and a new grid of 3 modes, the first mode is
    // selected instead.
    const int mode = modeBox->currentIndex();
    const int against = againstNow();
    // Both boxes stay blocked to the end of the function. Clearing and filling them moves the
    // current index, and each move would run compare() on half-filled lists; the single call at
    // the end replaces them all.
    const QSignalBlocker modeBlock(modeBox);
    const QSignalBlocker againstBlock(againstBox);
    modeBox->clear();
    againstBox->clear();
    // The item data tells the kinds of entry apart: a grid mode carries its index from 0 up, the
    // machine and the file carry negative constants. Added first, the machine is also the fallback
    // at index 0.
    againstBox->addItem(tr("the machine now"), kAgainstMachine);
    const QList<ModeColumn> &modes = session->modeColumns();
    for (int k = 0; k < modes.size(); ++k) {
        modeBox->addItem(modes.at(k).name);
        againstBox->addItem(tr("mode %1").arg(modes.at(k).name), k);
    }
    if (otherRead)
        againstBox->addItem(tr("file %1").arg(otherName), kAgainstFile);
    // In a grid without modes the box is empty and its index stays -1, which compare() answers
    // with a message instead of a comparison.
    modeBox->setCurrentIndex(mode >= 0 && mode < modes.size() ? mode : 0);
    const int at = againstBox->findData(against);
    againstBox->setCurrentIndex(at >= 0 ? at : 0);
    compare();
}

void CompareDialog::setMode(int mode)
{
    if (mode < 0 || mode >= modeBox->count() || mode == modeBox->currentIndex())
        return;
    modeBox->setCurrentIndex(mode); // compares again
}

bool CompareDialog::chooseOtherFile(const QString &fname)
{
    // Read into locals, so that a failed read cannot leave other half replaced while its entry is
    // still offered.
    ModesFileLoad load;
    QString path;
    if (!session->readModesFile(fname, &load, &path))
        return false;
    other = load;
    otherName = QFileInfo(path).fileName();
    otherRead = true;
    // This has to precede setAgainst(), which can only select an entry that refresh() has added.
    // If the file was already the chosen side, refresh() has compared with the new content and
    // setAgainst() then changes nothing.
    refresh();
    setAgainst(kAgainstFile);
    return true;
}

void CompareDialog::setAgainst(int against)
{
    const int at = againstBox->findData(against);
    if (at >= 0)
        againstBox->setCurrentIndex(at);
}

int CompareDialog::againstNow() const
{
    const QVariant data = againstBox->currentData();
    // Without a selected entry the data is invalid and toInt() would give 0, which means the
    // grid's first mode.
    return data.isValid() ? data.toInt() : kAgainstMachine;
}

void CompareDialog::compare()
{
    const QList<Def *> &defs = session->definitions().defs;
    const int mode = modeBox->currentIndex();
    const QString modeName = modeBox->currentText();
    const int against = againstNow();
    // Emptied before the early returns below, so that they show an empty table and not the rows of
    // the previous comparison.
    shown = Comparison();
    nameA = fileName;
    nameB.clear();
    // Off for every outcome but one: only the machine branch turns it on again, and only while the
    // to-be cells are not held.
    useButton->setEnabled(false);
    if (mode < 0) {
        summaryLabel->setText(tr("No mode to compare: load a mode file."));
        showRows();
        return;
    }
    QString title;
    if (against == kAgainstMachine) {
        shown = compareChannels(modeSide(defs, mode), currentSide(defs));
        title = machineTitle(modeName);
        useButton->setEnabled(!session->definitions().table.isToBeHeld());
    } else if (against == kAgainstFile) {
        nameB = otherName;
        // The other file may order its modes differently, so the index is looked up by name and
        // the first equal name wins. If High is mode 0 here and mode 2 there, loadSide() gets 2.
        int otherMode = -1;
        for (int k = 0; k < other.modes.size() && otherMode < 0; ++k) {
            if (other.modes.at(k).name == modeName)
                otherMode = k;
        }
        if (otherMode < 0) {
            summaryLabel->setText(modeOnlyInText(modeName, fileName));
            showRows();
            return;
        }
        shown = compareChannels(modeSide(defs, mode), loadSide(other, otherMode));
        title = fileTitle(modeName, fileName, otherName);
    } else {
        // What is left is an index into the grid's own modes, so both sides come from the same
        // channels.
        shown = compareChannels(modeSide(defs, mode), modeSide(defs, against));
        title = modeTitle(modeName, session->modeColumns().value(against).name);
    }
    summaryLabel->setText(comparisonSummary(title, shown));
    showRows();
}

void CompareDialog::showRows()
{
    const int against = againstNow();
    const QString modeName = modeBox->currentText();
    const QString headA =
        against == kAgainstFile ? tr("%1 in %2").arg(modeName, fileName) : modeName;
    const QString headB = against == kAgainstMachine ? tr("Machine")
                          : against == kAgainstFile  ? tr("%1 in %2").arg(modeName, otherName)
                                                     : session->modeColumns().value(against).name;
    rowsTable->setHorizontalHeaderLabels(
        {tr("Channel"), headA, headB, QStringLiteral("Δ"), tr("Result")});
    rowsTable->setRowCount(0);
    const bool hideMatching = onlyDifferences->isChecked();
    for (const ComparisonRow &row : std::as_const(shown.rows)) {
        if (hideMatching && !row.isDifference())
            continue;
        // The table's own row count, not the position in shown.rows: the two drift apart as soon
        // as a matching row is skipped.
        const int r = rowsTable->rowCount();
        rowsTable->insertRow(r);
        const QString texts[ColumnCount] = {row.address, row.a, row.b,
                                            row.delta ? deltaText(*row.delta) : QString(),
                                            rowVerdict(row, nameA, nameB)};
        // The table takes ownership of each item and deletes it when setRowCount(0) clears the
        // rows.
        for (int c = 0; c < ColumnCount; ++c)
            rowsTable->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    rowsTable->resizeColumnsToContents();
}

void CompareDialog::openFileDialog()
{
    // Built at the first use and then kept, so the session's folder is only the starting point and
    // later openings stay where the user left off.
    if (!fileDialog) {
        fileDialog = new SelectLoadFileDialog(tr("Compare with CSV File"),
                                              {tr("CSV Files (*.csv)"), tr("Any Files (* *.*)")},
                                              QFileDialog::ExistingFile, this);
        fileDialog->setDirectory(session->csvFileLocation());
        connect(fileDialog, &QFileDialog::fileSelected, this, &CompareDialog::chooseOtherFile);
    }
    // open() returns at once; the chosen name arrives later through fileSelected.
    fileDialog->open();
}
