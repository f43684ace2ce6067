// The main window as an operator sees it: its form, what it takes from the
// configuration, the mode grid built from a mode definition file (texts, colours,
// grouping marks), saving the grid back, the file errors, and the values that the
// channels read through the relay once the connection is up.

#include "test_body_fixture.h"

#include "app/lastchange.h"
#include "util/filedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTranslator>

#include <sys/stat.h>

using namespace fixture;

namespace {

// Each colour set stands for one state of a cell, and the tests compare the complete style text,
// so a change in the wording of styleOf or of the grid shows up here. kPlain is a number without a
// comparison, kNotNumber a text such as "--", kEqual and kDifferent the outcome of comparing with
// a mode, and kHiLight a busy channel.
const QString kHeader = styleOf(255, 255, 224);
const QString kItem = styleOf(240, 240, 224);
const QString kGroup = styleOf(243, 255, 200);
const QString kWarn = styleOf(255, 175, 175);
const QString kPlain = styleOf(240, 240, 240);
const QString kNotNumber = styleOf(255, 240, 240);
const QString kNotUse = styleOf(255, 192, 192);
const QString kEqual = styleOf(211, 255, 241);
const QString kDifferent = styleOf(255, 251, 135);
const QString kHiLight = styleOf(255, 255, 128);
const QString kModeButton = styleOf(213, 230, 255);
// The index is the column number in ChannelTable, so this list must keep the order of the columns
// and reach up to the first mode column. The tests read a title as kHeaders.at(c).
const QStringList kHeaders = {"Use", "ID",  "Name",    "Group", "Driver",
                              "Ch",  "Tol", "Current", "ToBe",  "Last Change"};
// The cells of a channel row, and so of each strip row, of a grid of two modes.
constexpr int kTwoModeColumns = ChannelTable::FirstModeColumn + 2;

// The example file as the writer writes it: mode names from item 6 on.
QString exampleFile()
{
    return QStringLiteral(QUARVEL_TEST_DATA "/app/example.csv");
}

// One mode "M"; each row "group/driver" becomes channel i on that driver.
QByteArray groupingFile(const QStringList &rows)
{
    // Row 0 given as "G1/D" becomes "DEF,1,n1,G1,D,c1,1". The number in the channel name keeps the
    // addresses apart, so rows of one driver are not taken for the same channel listed twice. "/"
    // gives an empty group and an empty driver.
    QByteArray text = "MODE_NAME,,,,,,M\nDEF_ID,ID,Name,Group,Driver,Ch,m\n";
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList parts = rows.at(i).split(u'/');
        // Group and driver go in through one arg() call, which replaces both places at once, so a
        // percent sign in a group's text could not be taken for the driver's place.
        text += QStringLiteral("DEF,%1,n%1,%2,%3,c%1,1\n")
                    .arg(i + 1)
                    .arg(parts.at(0), parts.at(1))
                    .toUtf8();
    }
    return text;
}

} // namespace

// Qt Test runs the slots in the order they are declared. A slot ending in _data fills the table of
// rows for the slot of the same name without the ending, which then runs once per row and fetches
// its columns by name. Apart from defaultsWithoutConfiguration, the tests build a Rig of their
// own, so a window, its relay and its temporary directory are not carried from one test or row to
// the next.
class TestBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void startUpAndPanels();
    void defaultsWithoutConfiguration();
    void dialogDirectories();
    void useAllTicksEveryRow();
    void exampleGridAndSaveBack_data();
    void exampleGridAndSaveBack();
    void grouping_data();
    void grouping();
    void readerRowsInGrid_data();
    void readerRowsInGrid();
    void manyColumns();
    void fileErrors_data();
    void fileErrors();
    void failedLoadKeepsGrid_data();
    void failedLoadKeepsGrid();
    void loadSummary_data();
    void loadSummary();
    void saving_data();
    void saving();
    void typedValuesAreSavedAsShown();
    void logFileFromTheStart_data();
    void logFileFromTheStart();
    void readinessAndValues();
    void selectAndCaptureByClicking();
    void onlyFiniteNumbersMatch_data();
    void onlyFiniteNumbersMatch();
    void japaneseTexts();
};

// Reads the form through object names and layout positions, without showing the window. Other
// tests find their widgets by the same names, so a renamed widget fails here first and then breaks
// lookups further down.
void TestBody::form()
{
    Rig rig;
    QVERIFY(rig.relayOk);
    Body *body = rig.makeBody(QString());

    QCOMPARE(body->objectName(), QStringLiteral("Body"));
    QCOMPARE(body->size(), QSize(1614, 624));
    QCOMPARE(body->windowTitle(), QStringLiteral("Quarvel[*]"));

    auto *top = qobject_cast<QGridLayout *>(body->layout());
    QVERIFY(top);
    QCOMPARE(top->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(top->spacing(), 3);
    QCOMPARE(top->contentsMargins(), QMargins(6, 6, 6, 6));
    // One widget per layout row, from top to bottom, all in column 0. Comparing the item count
    // with this list also catches a sixth item that the position checks below would pass over.
    const QStringList rows = {"frame", "ModesFrame_", "frame_2", "s_", "LogArea_"};
    QCOMPARE(top->count(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QLayoutItem *item = top->itemAtPosition(r, 0);
        // itemAtPosition returns null for an empty cell, and an item may hold a layout in place of
        // a widget, so both are checked before the name is read.
        QVERIFY(item && item->widget());
        QCOMPARE(item->widget()->objectName(), rows.at(r));
    }

    auto *stars = body->findChild<Stars *>("s_");
    auto *logArea = body->findChild<QFrame *>("LogArea_");
    auto *modesFrame = body->findChild<QFrame *>("ModesFrame_");
    QVERIFY(stars && logArea && modesFrame);
    QCOMPARE(stars->parentWidget(), body);
    QCOMPARE(logArea->parentWidget(), body);
    QCOMPARE(stars->frameShape(), QFrame::NoFrame);
    QCOMPARE(stars->frameShadow(), QFrame::Raised);
    QCOMPARE(logArea->sizePolicy().verticalStretch(), 2);
    QCOMPARE(logArea->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(logArea->frameShape(), QFrame::StyledPanel);
    // The mode grid has stretch 8 against 2 for the log area, so when both are shown the grid is
    // favoured four to one in sharing out spare height.
    QCOMPARE(modesFrame->sizePolicy().verticalStretch(), 8);
    QCOMPARE(modesFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(modesFrame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(modesFrame->frameShadow(), QFrame::Raised);

    auto *layout3 = qobject_cast<QGridLayout *>(modesFrame->layout());
    QVERIFY(layout3);
    QCOMPARE(layout3->objectName(), QStringLiteral("gridLayout_3"));
    QCOMPARE(layout3->spacing(), 3);
    QCOMPARE(layout3->contentsMargins(), QMargins(3, 3, 3, 3));
    // The grid scrolls itself: its header and footer stay in view.
    QCOMPARE(layout3->itemAtPosition(0, 0)->widget(), rig.grid);
    QVERIFY(rig.grid->keyView() && rig.grid->modeView());

    auto *frame = body->findChild<QFrame *>("frame");
    auto *layout2 = qobject_cast<QGridLayout *>(frame->layout());
    QCOMPARE(frame->frameShape(), QFrame::NoFrame);
    QCOMPARE(frame->frameShadow(), QFrame::Raised);
    QCOMPARE(layout2->objectName(), QStringLiteral("gridLayout_2"));
    QCOMPARE(layout2->spacing(), 3);
    QCOMPARE(layout2->contentsMargins(), QMargins(0, 0, 0, 0));
    // The columns are checked by number: the change buttons take 0 to 4, the status row 5 and the
    // check boxes 6 to 8. A button put in between moves what is behind it, and the checks from
    // there on have to move along.
    QCOMPARE(layout2->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("ModeChange_"));
    QCOMPARE(layout2->itemAtPosition(0, 1)->widget()->objectName(),
             QStringLiteral("PreviewChange_"));
    QCOMPARE(layout2->itemAtPosition(0, 2)->widget()->objectName(), QStringLiteral("UndoChange_"));
    QCOMPARE(layout2->itemAtPosition(0, 3)->widget()->objectName(), QStringLiteral("ShowHistory_"));
    QCOMPARE(layout2->itemAtPosition(0, 4)->widget()->objectName(), QStringLiteral("Compare_"));
    // The status line takes the width the buttons leave, and never widens the window;
    // the warning label shares its place.
    QLayout *statusRow = layout2->itemAtPosition(0, 5)->layout();
    // Column 5 holds a nested layout, not a widget, so its two labels are reached through this
    // layout by index: the status line first, the warning second.
    QVERIFY(statusRow);
    auto *status = qobject_cast<QLabel *>(statusRow->itemAt(0)->widget());
    QVERIFY(status);
    QCOMPARE(statusRow->itemAt(1)->widget()->objectName(), QStringLiteral("Warning_"));
    QCOMPARE(status->objectName(), QStringLiteral("ChangeStatus_"));
    QCOMPARE(status->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(status->sizePolicy().horizontalStretch(), 1);
    QCOMPARE(layout2->itemAtPosition(0, 6)->widget()->objectName(),
             QStringLiteral("OnlyProblems_"));
    QCOMPARE(layout2->itemAtPosition(0, 7)->widget()->objectName(), QStringLiteral("ShowStars_"));
    QCOMPARE(layout2->itemAtPosition(0, 8)->widget()->objectName(), QStringLiteral("ShowLog_"));

    auto *frame2 = body->findChild<QFrame *>("frame_2");
    auto *layout5 = qobject_cast<QGridLayout *>(frame2->layout());
    QCOMPARE(frame2->frameShape(), QFrame::NoFrame);
    QCOMPARE(layout5->objectName(), QStringLiteral("gridLayout_5"));
    QCOMPARE(layout5->spacing(), 3);
    QCOMPARE(layout5->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout5->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("LoadModeDef_"));
    QCOMPARE(layout5->itemAtPosition(0, 1)->widget()->objectName(),
             QStringLiteral("SelectedModeDefFile_"));
    QCOMPARE(layout5->itemAtPosition(0, 2)->widget()->objectName(), QStringLiteral("SaveModeDef_"));
    QVERIFY(body->findChild<QLineEdit *>("SelectedModeDefFile_")->isReadOnly());

    // The untranslated texts. QAbstractButton is the common base of the push buttons and the check
    // boxes in this list, so one lookup serves both kinds.
    const QList<QPair<const char *, const char *>> texts = {{"ModeChange_", "Mode Change"},
                                                            {"ShowStars_", "Show Stars"},
                                                            {"ShowLog_", "Show Log"},
                                                            {"LoadModeDef_", "Load Mode Def"},
                                                            {"SaveModeDef_", "Save Mode Def"}};
    for (const auto &text : texts) {
        auto *button = body->findChild<QAbstractButton *>(text.first);
        // The object name is passed as the message, because a plain check inside the loop would
        // not tell which widget was not found.
        QVERIFY2(button, text.first);
        QCOMPARE(button->text(), QString::fromLatin1(text.second));
    }
    QCOMPARE(rig.modeChange()->styleSheet(), styleOf(96, 255, 181));
}

void TestBody::startUpAndPanels()
{
    Rig rig;
    // The file key is looked up ignoring case.
    Body *body = rig.makeBody(
        QString(),
        {{"STARS_IP", "localhost"}, {"NAME_ON_STARS", "me"}, {"modes_file", exampleFile()}});
    QCOMPARE(body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), exampleFile());
    // isVisible() is false for a child of a window that is not shown, whatever its own setting, so
    // the panel checks below mean something only from here on.
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body));

    auto *showStars = body->findChild<QCheckBox *>("ShowStars_");
    auto *showLog = body->findChild<QCheckBox *>("ShowLog_");
    auto *logArea = body->findChild<QWidget *>("LogArea_");
    QVERIFY(!showStars->isChecked());
    QVERIFY(!showLog->isChecked());
    QVERIFY(!rig.stars->isVisible());
    QVERIFY(!logArea->isVisible());

    // The two check boxes are clicked in turn so that the states cross: log alone, then both, then
    // Stars alone. A box wired to the wrong panel, or one that hides the other's panel, fails one
    // of these steps.
    QTest::mouseClick(showLog, Qt::LeftButton);
    QVERIFY(logArea->isVisible());
    QVERIFY(!rig.stars->isVisible());
    QTest::mouseClick(showStars, Qt::LeftButton);
    QVERIFY(rig.stars->isVisible());
    QTest::mouseClick(showLog, Qt::LeftButton);
    QVERIFY(!logArea->isVisible());

    // The last definition of a key wins; the window's own lines come first in the log.
    QCOMPARE(rig.stars->hostLE->text(), QStringLiteral("localhost"));
    QCOMPARE(rig.stars->portLE->text(), QString::number(rig.relay->serverPort()));
    QCOMPARE(rig.stars->nameOnStarsLE->text(), QStringLiteral("me"));
    QCOMPARE(rig.stars->keyFileLE->text(), rig.keyFile);
    QVERIFY(!rig.logLines().isEmpty());
    QCOMPARE(rig.logLines().first(), QStringLiteral("Starting Quarvel"));

    // The connection is asked for at start-up.
    QTRY_VERIFY(rig.stars->isConnected());

    // The count is read straight after close(), without waiting, so the signal has to be sent
    // during the close and just once.
    QSignalSpy finishing(body, &Body::finishing);
    body->close();
    QCOMPARE(finishing.count(), 1);
    QVERIFY(!body->isVisible());
}

void TestBody::defaultsWithoutConfiguration()
{
    // The window connects as soon as it is made, and without a configuration that is to the
    // default address. The test therefore runs just where the environment says that nothing real
    // can be listening there.
    if (qgetenv("QUARVEL_ISOLATED") != "1")
        QSKIP("connects to the default localhost:6057; run inside scripts/isolated");
    QTemporaryDir dir;
    // A Rig would configure the port of its relay, so the window is made by hand here, over an
    // emptied configuration and with the temporary directory as data root.
    resetConfig();
    dataRoot = dir.path();
    Body body;
    auto *stars = body.findChild<Stars *>("s_");
    QCOMPARE(stars->hostLE->text(), QStringLiteral("localhost"));
    QCOMPARE(stars->portLE->text(), QStringLiteral("6057"));
    QCOMPARE(stars->nameOnStarsLE->text(), QStringLiteral("kLindo"));
    QCOMPARE(stars->keyFileLE->text(), QStringLiteral("kLindo.key"));
    // "modes.csv" is looked for in the data root, the default file location.
    auto *view = body.findChild<QTextEdit *>("LogDisp");
    // Both lines are logged while the window is being built. They carry a prefix in front of the
    // text, which is why the checks below look at how a line ends.
    const QStringList lines = view->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QStringLiteral(": Starting Quarvel")));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral(": Can't open Modes File [%1].")
                                      .arg(QDir(dir.path()).filePath("modes.csv"))),
             qPrintable(lines.at(1)));
    resetConfig();
}

void TestBody::dialogDirectories()
{
    Rig rig;
    // Two different directories, so that the load dialog starting in the save directory, or the
    // other way round, cannot pass. Loading starts in DataRoot and saving in CSV_FILE_LOCATION.
    QTemporaryDir csvDir;
    QTemporaryDir rootDir;
    rig.makeBody(QString(), {{"CSV_FILE_LOCATION", csvDir.path()}, {"DataRoot", rootDir.path()}});

    // Made when first opened: nothing watches the directory before.
    QVERIFY(!topLevel<SelectLoadFileDialog>());
    QVERIFY(!topLevel<SelectSaveFileDialog>());
    // One click on the load button makes both dialogs but shows just the load dialog; the checks
    // of visibility below hold it to that.
    QTest::mouseClick(rig.body->findChild<QPushButton *>("LoadModeDef_"), Qt::LeftButton);
    auto *load = topLevel<SelectLoadFileDialog>();
    auto *save = topLevel<SelectSaveFileDialog>();
    QVERIFY(load && save);
    // Without a parent the dialogs are top-level windows, which is why they are looked up with
    // topLevel and not as children of the window. It also means that Qt neither closes nor deletes
    // them along with it, so the window must see to both, as checked at the end of this test.
    QCOMPARE(load->parentWidget(), nullptr);
    QCOMPARE(save->parentWidget(), nullptr);
    QCOMPARE(load->windowTitle(), QStringLiteral("Load CSV File"));
    QCOMPARE(save->windowTitle(), QStringLiteral("Save CSV File"));
    const QStringList filters = {"CSV Files (*.csv)", "Any Files (* *.*)"};
    QCOMPARE(load->nameFilters(), filters);
    QCOMPARE(save->nameFilters(), filters);
    QCOMPARE(load->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(load->directory().absolutePath(), QDir(rootDir.path()).absolutePath());
    QCOMPARE(save->directory().absolutePath(), QDir(csvDir.path()).absolutePath());

    QVERIFY(load->isVisible());
    QVERIFY(!save->isVisible());
    QTest::mouseClick(rig.body->findChild<QPushButton *>("SaveModeDef_"), Qt::LeftButton);
    QVERIFY(save->isVisible());
    // The same dialogs again, where they were left.
    load->hide();
    QTest::mouseClick(rig.body->findChild<QPushButton *>("LoadModeDef_"), Qt::LeftButton);
    // The same pointer shows that the dialog was hidden and reused, not built anew, which is how
    // it keeps the directory the operator last went to.
    QCOMPARE(topLevel<SelectLoadFileDialog>(), load);
    QVERIFY(load->isVisible());

    // Closed the way the program closes it, the window takes the open dialogs along.
    rig.body->show();
    // The dialogs have no parent to close them, so closing goes through the finishing signal: the
    // window sends it, and closeAllWindows then reaches the dialogs. Without this connection they
    // would be expected to stay open.
    QObject::connect(rig.body.get(), &Body::finishing, qApp, &QApplication::closeAllWindows);
    rig.body->close();
    QVERIFY(!load->isVisible());
    QVERIFY(!save->isVisible());

    // The dialogs live as long as the window.
    QPointer<QFileDialog> guardLoad(load);
    QPointer<QFileDialog> guardSave(save);
    // A QPointer turns null when its object is deleted. The guards are therefore taken while the
    // dialogs still exist, and destroying the window must clear both.
    rig.body.reset();
    QVERIFY(guardLoad.isNull());
    QVERIFY(guardSave.isNull());
}

// The check box over the Use column unticks and ticks every row at once; ticks are no
// part of the file: they neither mark it modified nor are saved, and a load ticks all.
void TestBody::useAllTicksEveryRow()
{
    Rig rig;
    rig.makeBody(exampleFile());
    auto *useAll = rig.body->findChild<QCheckBox *>("UseAll_");
    QVERIFY(useAll);
    // The box is the title cell of the Use column in header row 1, the place where the other
    // columns have a label. Later checks of titles skip this cell for that reason.
    QCOMPARE(rig.cell(1, ChannelTable::UseColumn).widget.data(), useAll);
    QVERIFY(useAll->isChecked());
    // Reads the ticks from the model and not from the box, so the box and the rows are checked
    // independently. Grid rows 0 and 1 are the mode titles and the header, so channel r is in grid
    // row 2 + r.
    const auto ticks = [&rig] {
        QList<bool> all;
        for (int r = 0; r < rig.channelCount(); ++r)
            all.append(rig.cell(2 + r, ChannelTable::UseColumn).index.data(Qt::CheckStateRole) ==
                       Qt::Checked);
        return all;
    };
    QCOMPARE(ticks(), QList<bool>({true, true, true}));

    // Counts the model's notifications: a click that changes three rows must send one signal for
    // the whole column. One signal per row would give 3 after the first click where 1 is expected.
    QSignalSpy changed(rig.grid->table(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(useAll, Qt::LeftButton);
    QCOMPARE(ticks(), QList<bool>({false, false, false}));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!rig.body->isWindowModified());
    QTest::mouseClick(useAll, Qt::LeftButton);
    QCOMPARE(ticks(), QList<bool>({true, true, true}));
    QCOMPARE(changed.count(), 2);

    // It shows what the rows hold: one unticked is some; a click then ticks them all.
    QVERIFY(rig.grid->table()->setData(rig.cell(3, ChannelTable::UseColumn).index, Qt::Unchecked,
                                       Qt::CheckStateRole));
    // Here and below the box is given time to follow, because it is brought up to date from the
    // model's side and not by a click of its own.
    QTRY_COMPARE(useAll->checkState(), Qt::PartiallyChecked);
    // From the partly ticked state a click ticks the rest and does not clear the rows, so two
    // clicks are needed to untick everything from there.
    QTest::mouseClick(useAll, Qt::LeftButton);
    QCOMPARE(ticks(), QList<bool>({true, true, true}));
    QTRY_COMPARE(useAll->checkState(), Qt::Checked);
    // Unticking the rows one after the other must bring the box to Unchecked just as a click on it
    // does: its state follows from the rows and is not remembered separately.
    for (int r = 0; r < rig.channelCount(); ++r)
        QVERIFY(rig.grid->table()->setData(rig.cell(2 + r, ChannelTable::UseColumn).index,
                                           Qt::Unchecked, Qt::CheckStateRole));
    QTRY_COMPARE(useAll->checkState(), Qt::Unchecked);
    QTest::mouseClick(useAll, Qt::LeftButton);
    QCOMPARE(ticks(), QList<bool>({true, true, true}));
    QTRY_COMPARE(useAll->checkState(), Qt::Checked);

    // The rows are unticked before saving, so a tick that found its way into the file would make
    // the copy differ from the example. Loading that copy then has to tick the rows again.
    QTest::mouseClick(useAll, Qt::LeftButton);
    const QString copy = rig.path("copy.csv");
    // The dialog's signal is sent by hand, as if the operator had chosen this file, so the test
    // does not have to work the file dialog itself. The other tests save and load in the same way.
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(copy);
    QCOMPARE(readFile(copy), readFile(exampleFile()));
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(copy);
    QCOMPARE(ticks(), QList<bool>({true, true, true}));
    // The box is looked up afresh, because a successful load builds the grid again and the pointer
    // from before may no longer be good.
    QVERIFY(rig.body->findChild<QCheckBox *>("UseAll_")->isChecked());
}

void TestBody::exampleGridAndSaveBack_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("saved"); // what saving writes; empty: the file's own bytes

    QTest::newRow("as the writer writes it") << exampleFile() << QByteArray();
    // The same table with the mode names one item to the left, in items 5 and 6: the
    // names still make the two modes, taking the identifiers of items 5 and 6, and the
    // values still come from items 6 and 7. Saving puts the names where they belong.
    QByteArray moved = readFile(exampleFile());
    // Counting from 0, items 5 and 6 of the identifier row are Ch and L. These become the
    // identifiers of the two modes, so the saved row has Ch and L at items 6 and 7, where the
    // example has L and H.
    moved.replace("DEF_ID,ID,Name,Group,Driver,Ch,L,H", "DEF_ID,ID,Name,Group,Driver,Ch,Ch,L");
    QTest::newRow("names one item early")
        << QStringLiteral(QUARVEL_TEST_DATA "/app/example-as-printed.csv") << moved;
}

// Runs the same checks on both files, because they must give the same grid although one has its
// mode names an item early. What is saved differs just in the identifier row.
void TestBody::exampleGridAndSaveBack()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, saved);

    Rig rig;
    rig.makeBody(file);
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), file);

    // 2 mode titles, a cell of each column in each of the two header rows and in each
    // channel row, and a match count under each capture button.
    QCOMPARE(rig.gridCount(), 2 + kTwoModeColumns * 5 + 2);
    // Row 0 has the mode titles, row 1 the header, rows 2 to 4 the three channels, row 5 the
    // footer with the capture buttons and row 6 the match counts. With ten fixed columns and two
    // modes there are 12 columns, so the count above is 2 + 60 + 2 = 64.
    QCOMPARE(rig.gridRows(), 7);
    QCOMPARE(rig.gridColumns(), kTwoModeColumns);
    // The title row has cells above the modes alone; over the fixed columns it must be empty.
    for (int c = 0; c < ChannelTable::FirstModeColumn; ++c)
        QVERIFY(!rig.cell(0, c));

    const QStringList modeNames = {"Low", "High"};
    for (int k = 0; k < 2; ++k) {
        const Cell title = rig.label(0, ChannelTable::FirstModeColumn + k);
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Mode %1").arg(k + 1));
        QCOMPARE(title->styleSheet(), kHeader);
        QPushButton *select = rig.button(1, ChannelTable::FirstModeColumn + k);
        QVERIFY(select);
        QCOMPARE(select->text(), modeNames.at(k));
        QCOMPARE(select->styleSheet(), kModeButton);
        QPushButton *capture = rig.button(5, ChannelTable::FirstModeColumn + k);
        QVERIFY(capture);
        // The mode's name is on the second line of the button, after a line break that belongs to
        // the expected text.
        QCOMPARE(capture->text(), QStringLiteral("Capture\n") + modeNames.at(k));
    }
    // Row 1 is the header and row 5 the footer, which repeats the titles under the last channel.
    // With another number of channels the footer moves: it is row 2 plus that number.
    for (int row : {1, 5}) {
        // The Use title of row 1 is the check box that ticks every row.
        for (int c = row == 1 ? ChannelTable::IdColumn : 0; c < ChannelTable::FirstModeColumn;
             ++c) {
            const Cell header = rig.label(row, c);
            QVERIFY(header);
            QCOMPARE(header->text(), kHeaders.at(c));
            QCOMPARE(header->styleSheet(), kHeader);
            QCOMPARE(header->alignment(), Qt::AlignCenter);
        }
    }

    // What the grid shows, which is not always what the file says: a repeated group appears as
    // "--" and NO as "Not Use". The five labels are in consecutive columns from the ID column on.
    struct Row
    {
        QStringList labels; // ID, Name, group text, Driver, Ch
        QStringList labelStyles;
        QStringList values; // mode cells
        QStringList valueStyles;
    };
    // Channel 2 has the group and driver of channel 1, so its group cell is "--" in the ordinary
    // group colour. Its NO in mode High is shown as "Not Use" in a colour of its own. Channel 3
    // has no channel name, and its Ch cell is empty.
    const QList<Row> expected = {
        {{"1", "Slit width", "G1", "SlitDrv", "Width"},
         {kItem, kItem, kGroup, kItem, kItem},
         {"0.5", "1.2"},
         {kPlain, kPlain}},
        {{"2", "Slit height", "--", "SlitDrv", "Height"},
         {kItem, kItem, kGroup, kItem, kItem},
         {"0.5", "Not Use"},
         {kPlain, kNotUse}},
        {{"3", "Filter", "G2", "FilterDrv", ""},
         {kItem, kItem, kGroup, kItem, kItem},
         {"2", "3"},
         {kPlain, kPlain}},
    };
    for (int r = 0; r < expected.size(); ++r) {
        const Row &want = expected.at(r);
        for (int c = 0; c < 5; ++c) {
            const Cell label = rig.label(2 + r, ChannelTable::IdColumn + c);
            QVERIFY(label);
            QCOMPARE(label->text(), want.labels.at(c));
            QCOMPARE(label->styleSheet(), want.labelStyles.at(c));
        }
        // Nothing has been read and no mode has been selected, so both columns show "--". That is
        // no number, hence the colour.
        for (int c : {ChannelTable::CurrentColumn, ChannelTable::ToBeColumn}) {
            const Cell cell = rig.value(2 + r, c);
            QVERIFY(cell);
            QCOMPARE(cell->text(), QStringLiteral("--"));
            QCOMPARE(cell->styleSheet(), kNotNumber);
        }
        for (int k = 0; k < 2; ++k) {
            const Cell cell = rig.value(2 + r, ChannelTable::FirstModeColumn + k);
            QVERIFY(cell);
            QCOMPARE(cell->text(), want.values.at(k));
            QCOMPARE(cell->styleSheet(), want.valueStyles.at(k));
        }
    }

    const QString copy = rig.path("copy.csv");
    // The save starts from the untouched grid, so what comes out must be the loaded content down
    // to comments and separators, and not just the same values.
    auto *save = fileDialog<SelectSaveFileDialog>(rig);
    QVERIFY(save);
    Q_EMIT save->fileSelected(copy);
    QCOMPARE(readFile(copy), saved.isEmpty() ? readFile(file) : saved);
    // Saving leaves the grid as it is, and names the file saved to.
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), copy);
    QCOMPARE(rig.gridCount(), 2 + kTwoModeColumns * 5 + 2);
}

// A row's group and driver are compared with those of the run it belongs to. The expected columns
// have an entry per row: the text of the group cell, its colour, and the colour of the driver
// cell.
void TestBody::grouping_data()
{
    QTest::addColumn<QStringList>("rows"); // group/driver
    QTest::addColumn<QStringList>("groupTexts");
    QTest::addColumn<QStringList>("groupStyles");
    QTest::addColumn<QStringList>("driverStyles");

    // The group is named once and then shown as "--". Four rows keep the ordinary group colour and
    // the fifth is marked in the group cell; its driver cell is not marked, because the driver did
    // not change.
    QTest::newRow("five rows of one group and driver")
        << QStringList{"G1/D", "G1/D", "G1/D", "G1/D", "G1/D"}
        << QStringList{"G1", "--", "--", "--", "--"}
        << QStringList{kGroup, kGroup, kGroup, kGroup, kWarn}
        << QStringList{kItem, kItem, kItem, kItem, kItem};
    // D2 is not the driver that the run started with, so row 2 is marked in both cells, and the
    // group's name is written out again although the group is the same.
    QTest::newRow("driver change inside a group")
        << QStringList{"G1/D1", "G1/D2"} << QStringList{"G1", "G1"} << QStringList{kGroup, kWarn}
        << QStringList{kItem, kWarn};
    // The run's driver stays the first row's, so the first driver again is "--".
    QTest::newRow("driver back to the first")
        << QStringList{"G1/D1", "G1/D2", "G1/D1"} << QStringList{"G1", "G1", "--"}
        << QStringList{kGroup, kWarn, kGroup} << QStringList{kItem, kWarn, kItem};
    // The expected marks of this row and the next fit a run that starts out with an empty group
    // and an empty driver. "/D" then belongs to that run but has another driver, so both rows are
    // marked, while "/" simply continues it and shows "--".
    QTest::newRow("empty first group with a driver")
        << QStringList{"/D", "/D"} << QStringList{"", ""} << QStringList{kWarn, kWarn}
        << QStringList{kWarn, kWarn};
    QTest::newRow("empty first group and driver")
        << QStringList{"/"} << QStringList{"--"} << QStringList{kGroup} << QStringList{kItem};
    // A row is compared with the current run and not with groups seen earlier, so the second A
    // after B is named again and carries no mark.
    QTest::newRow("a group coming back is a new run")
        << QStringList{"A/D", "A/D", "B/D", "A/D"} << QStringList{"A", "--", "B", "A"}
        << QStringList{kGroup, kGroup, kGroup, kGroup} << QStringList{kItem, kItem, kItem, kItem};
    // "g" differs from "G" and starts a new run with driver D. The third row stays in that run,
    // but its driver "d" is not "D", so it is marked like a driver change.
    QTest::newRow("letter case counts")
        << QStringList{"G/D", "g/D", "g/d"} << QStringList{"G", "g", "g"}
        << QStringList{kGroup, kGroup, kWarn} << QStringList{kItem, kItem, kWarn};
}

void TestBody::grouping()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, groupTexts);
    QFETCH(QStringList, groupStyles);
    QFETCH(QStringList, driverStyles);

    Rig rig;
    // The window loads the file while it is being built, so the grid is complete when makeBody
    // returns and no waiting is needed.
    rig.makeBody(rig.writeModes("group.csv", groupingFile(rows)));
    for (int r = 0; r < rows.size(); ++r) {
        // Takes the text after the slash: "D1" for "G1/D1" and nothing for "/". The driver is
        // shown as it stands in the file even where the group is shown as "--".
        const QString driver = rows.at(r).section(u'/', 1);
        const Cell group = rig.label(2 + r, ChannelTable::GroupColumn);
        const Cell driverLabel = rig.label(2 + r, ChannelTable::DriverColumn);
        QVERIFY(group && driverLabel);
        QCOMPARE(group->text(), groupTexts.at(r));
        QCOMPARE(group->styleSheet(), groupStyles.at(r));
        QCOMPARE(driverLabel->text(), driver);
        QCOMPARE(driverLabel->styleSheet(), driverStyles.at(r));
    }
}

// Which rows of a file the reader accepts, seen through the grid. Just the last mode's value is
// compared per channel, because a wrong item offset shows there first.
void TestBody::readerRowsInGrid_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("modeNames");
    QTest::addColumn<QStringList>("ids");            // column 0 of the channel rows
    QTest::addColumn<QStringList>("lastModeValues"); // the last mode's cell per channel

    QTest::newRow("comment rows only") << QByteArray("COMMENT,a,b\nCOMMENT,,,,x\n") << QStringList()
                                       << QStringList() << QStringList();
    // The kind of a row is read without regard to letter case, but a leading blank or quotes make
    // it unknown, so channels 2 and 3 are dropped. Channel 4 has six items where one mode needs
    // seven and is dropped too. Channel 5 has one item too many, which is ignored.
    QTest::newRow("row kinds") << QByteArray("MODE_NAME,,,,,,A\n"
                                             "DEF_ID,ID,Name,Group,Driver,Ch,a\n"
                                             "def,1,n,g,d,c,5\n"
                                             " DEF,2,n,g,d,c,6\n"
                                             "\"DEF\",3,n,g,d,c,7\n"
                                             "DEF,4,n,g,d,c\n"
                                             "Def,5,n,g,d,c,8,extra\n"
                                             "\n#\n")
                               << QStringList{"A"} << QStringList{"1", "5"}
                               << QStringList{"5", "8"};
    // The DEF row comes before the rows that say how many modes there are, so it can be judged
    // only after the complete file is read. The second MODE_NAME row replaces the first, and the
    // last mode, B, has the value 6.
    QTest::newRow("rows in any order, the last mode row counts")
        << QByteArray("DEF,1,n,g,d,c,5,6\n"
                      "MODE_NAME,,,,,,Old\n"
                      "DEF_ID,ID,Name,Group,Driver,Ch,a,b\n"
                      "MODE_NAME,,,,,,A,B\n")
        << QStringList{"A", "B"} << QStringList{"1"} << QStringList{"6"};
    // The names are closed up over the gap but the values are not: B becomes the second mode and
    // takes the second value, 6, and not the 7 that stands in its own column.
    QTest::newRow("gap in the mode names")
        << QByteArray("MODE_NAME,,,,,,A,,B\n"
                      "DEF_ID,ID,Name,Group,Driver,Ch,a,x,b\n"
                      "DEF,1,n,g,d,c,5,6,7\n")
        << QStringList{"A", "B"} << QStringList{"1"} << QStringList{"6"};
    // The identifier row has one item after Ch, so one mode is made. The names B and C have no
    // identifier and are left out.
    QTest::newRow("name without an identifier column")
        << QByteArray("MODE_NAME,,,,,,A,B,C\n"
                      "DEF_ID,ID,Name,Group,Driver,Ch,a\n"
                      "DEF,1,n,g,d,c,5\n")
        << QStringList{"A"} << QStringList{"1"} << QStringList{"5"};
    // Without modes a channel needs six items. The first row has them and stays; the second has
    // five and is dropped.
    QTest::newRow("no mode rows") << QByteArray("DEF,1,n,g,d,c\nDEF,2,n,g,d\n") << QStringList()
                                  << QStringList{"1"} << QStringList();
    // The length is given because the content begins with a zero byte, at which a plain C string
    // would end and leave nothing to test.
    QTest::newRow("binary content") << QByteArray("\x00\xff\xfe,DEF\n\x01,\x02\r\n\xc3", 14)
                                    << QStringList() << QStringList() << QStringList();
}

// Works out the expected grid size from the number of modes and channels in the row, so the same
// checks cover files without modes or without channels.
void TestBody::readerRowsInGrid()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, modeNames);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, lastModeValues);

    Rig rig;
    const QString file = rig.writeModes("rows.csv", content);
    rig.makeBody(file);
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), file);

    // For "row kinds" there are n = 1 mode and m = 2 channels. With ten fixed columns the count
    // expected below is 1 title, 11 cells in each of 4 rows, and 1 match count: 1 + 44 + 1 = 46.
    const int n = int(modeNames.size());
    const int m = int(ids.size());
    // Titles, the header rows and channel rows, and a match count per mode.
    QCOMPARE(rig.gridCount(), n + (ChannelTable::FirstModeColumn + n) * (m + 2) + n);
    for (int k = 0; k < n; ++k) {
        QCOMPARE(rig.button(1, ChannelTable::FirstModeColumn + k)->text(), modeNames.at(k));
        QCOMPARE(rig.button(2 + m, ChannelTable::FirstModeColumn + k)->text(),
                 QStringLiteral("Capture\n") + modeNames.at(k));
    }
    for (int r = 0; r < m; ++r) {
        QCOMPARE(rig.label(2 + r, ChannelTable::IdColumn)->text(), ids.at(r));
        // Without modes the last mode's column would be one of the fixed columns, and
        // lastModeValues is empty, so reading either would be wrong.
        if (n > 0)
            QCOMPARE(rig.value(2 + r, ChannelTable::FirstModeColumn + n - 1)->text(),
                     lastModeValues.at(r));
    }
    // The footer is in row 2 + m. Without channels it follows the header directly in row 2, and
    // both rows of titles must still be there.
    for (int c = ChannelTable::IdColumn; c < ChannelTable::FirstModeColumn; ++c) {
        QCOMPARE(rig.label(1, c)->text(), kHeaders.at(c));
        QCOMPARE(rig.label(2 + m, c)->text(), kHeaders.at(c));
    }
}

void TestBody::manyColumns()
{
    // Far more modes than fit on a screen. The last one shows whether the columns stay in step:
    // index 1999 is titled "Mode 2000", is named "1999" and has the value 1999 % 7 = 4.
    constexpr int kModes = 2000;
    QByteArray text = "MODE_NAME,,,,,";
    QByteArray ids = "DEF_ID,ID,Name,Group,Driver,Ch";
    QByteArray row = "DEF,1,n,g,d,c";
    for (int k = 0; k < kModes; ++k) {
        text += "," + QByteArray::number(k);
        ids += ",i" + QByteArray::number(k);
        row += "," + QByteArray::number(k % 7);
    }
    Rig rig;
    rig.makeBody(rig.writeModes("wide.csv", text + '\n' + ids + '\n' + row + '\n'));
    QCOMPARE(rig.gridColumns(), ChannelTable::FirstModeColumn + kModes);
    QCOMPARE(rig.label(0, ChannelTable::FirstModeColumn + kModes - 1)->text(),
             QStringLiteral("Mode %1").arg(kModes));
    QCOMPARE(rig.button(1, ChannelTable::FirstModeColumn + kModes - 1)->text(),
             QString::number(kModes - 1));
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + kModes - 1)->text(),
             QString::number((kModes - 1) % 7));

    // The wide file has one mode row, one identifier row and one channel row. Saved again, these
    // must be the same bytes as were built above, with no column lost or cut off.
    const QString copy = rig.path("wide-copy.csv");
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(copy);
    const QList<QByteArray> lines = readFile(copy).split('\n');
    QCOMPARE(lines.size(), 7); // two comments, modes, ids, "#", the row, and the end
    QCOMPARE(lines.at(2), text);
    QCOMPARE(lines.at(3), ids);
    QCOMPARE(lines.at(5), row);
}

namespace {

// Makes the file that a fileErrors row names: a FIFO, a file beyond the size bound,
// or a file whose grid would be too large. Other names are left as they are.
// What the load says of cells.csv of makeBadModesFile.
const QString kBadGridReason =
    QStringLiteral("Reason: its grid would hold %1 cells, more than the 5000000 that Quarvel shows")
        .arg(5000 * (ChannelTable::FirstModeColumn + 1000));

bool makeBadModesFile(const QString &path)
{
    // The name alone decides what is made, so a data row asks for a special file by what it is
    // called. Files that are meant to be absent, directories and devices match none of the names,
    // and for them the function reports success without doing anything.
    const QString name = QFileInfo(path).fileName();
    // Opening a FIFO for reading normally waits for a writer, and there is none here. A load that
    // did not look at the kind of file before opening it would hang.
    if (name == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (name == QLatin1String("big.csv")) {
        QFile file(path);
        // Sparse: no 65 MiB are written.
        return file.open(QIODevice::WriteOnly) && file.resize(65 * 1024 * 1024);
    }
    // With ten fixed columns, 5,000 channels of 1,010 cells make 5,050,000 cells, just over the
    // 5,000,000 in the message. The file itself stays well under the size bound, so this refusal
    // cannot be mistaken for the one about size.
    if (name == QLatin1String("cells.csv")) {
        // 5,000 channels of 1,000 modes: kBadGridReason.
        QByteArray text = "MODE_NAME,,,,,";
        QByteArray ids = "DEF_ID,ID,Name,Group,Driver,Ch";
        for (int k = 0; k < 1000; ++k) {
            text += ",m" + QByteArray::number(k);
            ids += ",c" + QByteArray::number(k);
        }
        text += '\n' + ids + '\n';
        // The values are the same for each channel, so this tail of a row is built once and
        // appended 5,000 times.
        const QByteArray values = QByteArray(",1").repeated(1000) + '\n';
        for (int i = 0; i < 5000; ++i)
            text += "DEF," + QByteArray::number(i) + ",n,g,d,c" + values;
        return writeFile(path, text);
    }
    return true;
}

} // namespace

void TestBody::fileErrors_data()
{
    QTest::addColumn<QString>("name");         // as configured; "@" stands for the temporary dir
    QTest::addColumn<QStringList>("messages"); // the log lines after "Starting Quarvel"

    // The name is configured without a directory, and the message must show the full path, which
    // tells where the window looked for it.
    QTest::newRow("bare name, taken in the file location")
        << "missing.csv" << QStringList{"Can't open Modes File [@/missing.csv]."};
    QTest::newRow("path") << "@/sub/missing.csv"
                          << QStringList{"Can't open Modes File [@/sub/missing.csv]."};
    // With no name there is nothing to load, so no error is logged either.
    QTest::newRow("empty name") << "" << QStringList();
    // Something exists under this name, so a second line says why it was refused. For a name that
    // does not exist the first line is expected alone.
    QTest::newRow("a directory") << "@"
                                 << QStringList{"Can't open Modes File [@].",
                                                "Reason: not a regular file"};
    QTest::newRow("a FIFO") << "@/fifo"
                            << QStringList{"Can't open Modes File [@/fifo].",
                                           "Reason: not a regular file"};
    QTest::newRow("a device") << "/dev/zero"
                              << QStringList{"Can't open Modes File [/dev/zero].",
                                             "Reason: not a regular file"};
    // The file is 65 MiB long, one more than the bound. Its name is given bare, so this row goes
    // through the file location as well.
    QTest::newRow("larger than the bound")
        << "big.csv"
        << QStringList{"Can't open Modes File [@/big.csv].", "Reason: larger than 64 MiB"};
    QTest::newRow("a grid beyond the bound")
        << "cells.csv" << QStringList{"Can't open Modes File [@/cells.csv].", kBadGridReason};
}

void TestBody::fileErrors()
{
    QFETCH(QString, name);
    QFETCH(QStringList, messages);

    Rig rig;
    const QString dir = rig.dir.path();
    name.replace(u'@', dir);
    // A bare name has to be made where the window will look for it, in the temporary directory.
    // The window is still given the bare name, so that it does the completing itself.
    QVERIFY(makeBadModesFile(QFileInfo(name).isRelative() ? rig.path(name) : name));
    rig.makeBody(name);
    QStringList expected = {QStringLiteral("Starting Quarvel")};
    for (QString &message : messages)
        expected.append(message.replace(u'@', dir));
    // The complete log is compared, so an extra line fails as well as one left out. Nothing is
    // waited for after the window is made, and the load has logged its outcome by then.
    QCOMPARE(rig.logLines(), expected);
    QCOMPARE(rig.gridCount(), 0);
    // The name field stays empty after a failed first load: it names the file the grid came from,
    // not the file that was asked for.
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), QString());
}

// The same kinds of failure as in fileErrors, but with a good file already loaded and edited.
void TestBody::failedLoadKeepsGrid_data()
{
    QTest::addColumn<QString>("name"); // in the temporary dir, made by makeBadModesFile
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "gone.csv"
                             << "";
    QTest::newRow("a directory") << "sub"
                                 << "Reason: not a regular file";
    QTest::newRow("a FIFO") << "fifo"
                            << "Reason: not a regular file";
    QTest::newRow("a grid beyond the bound") << "cells.csv" << kBadGridReason;
}

void TestBody::failedLoadKeepsGrid()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    Rig rig;
    rig.makeBody(exampleFile());
    // The size of the example's grid, 64 cells, taken before the failed load and compared again
    // after it.
    QCOMPARE(rig.gridCount(), 2 + kTwoModeColumns * 5 + 2);
    // Guarded pointers to a title and a mode button. A grid that was torn down and rebuilt to the
    // same look would turn them null, and the comparison with the widgets found later would fail.
    QPointer<QWidget> oldLabel = rig.cell(1, ChannelTable::IdColumn).widget;
    QPointer<QWidget> oldButton = rig.cell(1, ChannelTable::FirstModeColumn).widget;
    const Cell edited = rig.value(2, ChannelTable::FirstModeColumn);
    // An edit that is in no file. Reading the old file again after the failure would bring the
    // grid back but lose this value.
    typeInto(edited, "0.75");

    const QString path = rig.path(name);
    if (name == QLatin1String("sub"))
        QVERIFY(QDir(rig.dir.path()).mkdir(name));
    // The directory was made just above, and "gone.csv" is deliberately not made; for both names
    // this call does nothing and returns true.
    QVERIFY(makeBadModesFile(path));
    const int logBefore = int(rig.logLines().size());
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(path);

    // The grid, the operator's edit and the file name are as they were.
    QCOMPARE(rig.gridCount(), 2 + kTwoModeColumns * 5 + 2);
    QCOMPARE(rig.cell(1, ChannelTable::IdColumn).widget.data(), oldLabel.data());
    QCOMPARE(rig.cell(1, ChannelTable::FirstModeColumn).widget.data(), oldButton.data());
    QVERIFY(edited.index.isValid());
    QCOMPARE(edited->text(), QStringLiteral("0.75"));
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), exampleFile());
    QStringList expected = {QStringLiteral("Can't open Modes File [%1].").arg(path)};
    if (!reason.isEmpty())
        expected.append(reason);
    QCOMPARE(rig.logLines().mid(logBefore), expected);

    // A save writes what the grid shows, the edit included.
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(rig.path("kept.csv"));
    // Low was 0.5 in the file and is saved as the typed 0.75; High keeps its 1.2. The failed load
    // has therefore not disturbed what a save takes from the grid.
    QVERIFY(
        readFile(rig.path("kept.csv")).contains("DEF,1,Slit width,G1,SlitDrv,Width,0.75,1.2\n"));

    // Loading a good file builds the grid afresh, from mode 0 on.
    const QString again = rig.writeModes("again.csv", groupingFile({"G/D"}));
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(again);
    // One mode and one channel: with ten fixed columns that is 1 title, 11 cells in each of 3 rows
    // and 1 match count, 35 in all. Cells left over from the larger grid would raise the count.
    QCOMPARE(rig.gridCount(), 1 + (ChannelTable::FirstModeColumn + 1) * 3 + 1);
    QCOMPARE(rig.label(0, ChannelTable::FirstModeColumn)->text(), QStringLiteral("Mode 1"));
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), again);
}

void TestBody::loadSummary_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines"); // after the load; "@" stands for the file's path
    QTest::addColumn<int>("red");           // how many of the last lines are red

    const QByteArray head = "MODE_NAME,,,,,,A,B\nDEF_ID,ID,Name,Group,Driver,Ch,a,b\n";
    // Comments, an empty line and a line of nothing but commas are not channels, but they are not
    // reported as skipped either.
    QTest::newRow("clean") << head + "#\nCOMMENT,x\n\n,,,,\nDEF,1,n,g,d,c,1,2\n"
                           << QStringList{"Loaded 1 channels and 2 modes from @."} << 0;
    QTest::newRow("no channel") << QByteArray("COMMENT,only\n")
                                << QStringList{"Loaded 0 channels and 0 modes from @."} << 0;
    QTest::newRow("one short row")
        << head + "DEF,1,n,g,d,c,1\nDEF,2,n,g,d,c,1,2\n"
        << QStringList{"Loaded 1 channels and 2 modes from @.",
                       "1 line of @ was not understood and was skipped: line 3"}
        << 0;
    QTest::newRow("rows of no kind and short rows, in file order")
        << " DEF,1,n,g,d,c,1,2\n" + head + "DEF,2,n,g,d,c\nxyz\n\"DEF\",3,n,g,d,c,1,2\n"
        << QStringList{"Loaded 0 channels and 2 modes from @.",
                       "4 lines of @ were not understood and were skipped: lines 1, 4, 5, 6"}
        << 0;
    QTest::newRow("TOLERANCE rows ignored, named after the summary")
        << head + "DEF,1,n,g,Slit,w,1,2\nTOLERANCE,,,,Slit,w,0.01\nTOLERANCE,,,,Slit,q,0.1\n"
                  "TOLERANCE,,,,Slit,w,-1\nTOLERANCE,,,,Slit,w,nan\nTOLERANCE,,,,Slit,w,wide\n"
        << QStringList{"Loaded 1 channels and 2 modes from @.",
                       "TOLERANCE row 5 names no channel: Slit.q.",
                       "TOLERANCE row 6 has no usable value: -1.",
                       "TOLERANCE row 7 has no usable value: nan.",
                       "TOLERANCE row 8 has no usable value: wide."}
        << 4;
    // Twelve unknown lines, 3 to 14. The message gives the full number but names the first ten
    // only, then "...".
    QByteArray many = head;
    for (int i = 0; i < 12; ++i)
        many += "garbage\n";
    QTest::newRow("more than ten")
        << many
        << QStringList{"Loaded 0 channels and 2 modes from @.",
                       "12 lines of @ were not understood and were skipped: lines 3, 4, 5, 6, "
                       "7, 8, 9, 10, 11, 12, ..."}
        << 0;

    // What cannot work follows, in red: one line per address listed more than once
    // (the driver alone with the channel in it is the same address), one for the mode
    // values that are no numbers ("Not Use" is none of them).
    QTest::newRow("addresses listed twice and three times")
        << head + "DEF,1,n,g,MirrorDrv,Height,1,2\nDEF,2,n,g,SlitDrv,Width,1,2\nxyz\n"
                  "DEF,3,n,g,MirrorDrv,Height,1,2\nDEF,4,n,g,SlitDrv,Width,1,2\n"
                  "DEF,5,n,g,SlitDrv.Width,,1,2\nDEF,6,n,g,SlitDrv,Height,1,2\n"
        << QStringList{"Loaded 6 channels and 2 modes from @.",
                       "1 line of @ was not understood and was skipped: line 5",
                       "MirrorDrv.Height is listed twice: rows 3 and 6.",
                       "SlitDrv.Width is listed 3 times: rows 4, 7 and 8."}
        << 2;
    // The mode's name and the text stand beside the row number. NO and "Not Use" mark a channel as
    // not used and are not counted. nan is no finite number, and 1e400 is beyond the range of a
    // double, so both are counted with the plain text abc.
    QTest::newRow("mode values that are no numbers")
        << head + "DEF,1,n,g,d,a,abc,2\nDEF,2,n,g,d,b,NO,nan\nDEF,3,n,g,d,c,1e400,Not Use\n"
        << QStringList{"Loaded 3 channels and 2 modes from @.",
                       "3 mode values of @ are not numbers and are never sent: row 3 (A: abc), "
                       "row 4 (B: nan), row 5 (A: 1e400)."}
        << 1;
    QTest::newRow("one mode value that is no number")
        << head + "DEF,1,n,g,d,a,1,inf\n"
        << QStringList{"Loaded 1 channels and 2 modes from @.",
                       "1 mode value of @ is not a number and is never sent: row 3 (B: inf)."}
        << 1;
    // Two rounds over the same eleven addresses, with a text as the first mode's value. The first
    // round fills rows 3 to 13 and the second rows 14 to 24, so d.c0 is in rows 3 and 14, and
    // there are eleven repeated addresses and 22 bad values.
    QByteArray repeated = head;
    QStringList repeatedLines = {"Loaded 22 channels and 2 modes from @."};
    QStringList nonNumbers;
    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < 11; ++c)
            repeated +=
                QStringLiteral("DEF,%1,n,g,d,c%2,x,1\n").arg(round * 11 + c).arg(c).toUtf8();
    }
    // Ten of each are written out. The eleventh address is covered by the "..." line and the
    // remaining twelve values by the dots at the end of the list.
    for (int c = 0; c < 10; ++c) {
        repeatedLines.append(
            QStringLiteral("d.c%1 is listed twice: rows %2 and %3.").arg(c).arg(3 + c).arg(14 + c));
        nonNumbers.append(QStringLiteral("row %1 (A: x)").arg(3 + c));
    }
    // The three dots stand for the values left out and the fourth is the full stop of the
    // sentence. The red lines are ten addresses, the "..." line and this one: 12.
    repeatedLines << "..."
                  << "22 mode values of @ are not numbers and are never sent: " +
                         nonNumbers.join(", ") + ", ....";
    QTest::newRow("more than ten of each") << repeated << repeatedLines << 12;
}

void TestBody::loadSummary()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QFETCH(int, red);

    Rig rig;
    const QString path = rig.writeModes("summary.csv", file);
    rig.makeBody(path);
    for (QString &line : lines)
        line.replace(u'@', path);
    // The first line is the start message, which is the same for each row of the table and is left
    // out here.
    QCOMPARE(rig.logLines().mid(1), lines);
    // The lines skipped are a warning too: a save would write back less.
    const QList<QColor> colours = rig.logColours();
    const QStringList all = rig.logLines();
    for (qsizetype i = 0; i < colours.size(); ++i) {
        // The red lines are counted from the end of the log. For the TOLERANCE row there are six
        // lines and four are red, so the lines from index 2 on must be red and the start message
        // and the summary black. The line about skipped rows is matched by its text, since it
        // comes before those counted.
        const bool warns = i >= colours.size() - red || all.at(i).contains(" not understood ");
        QCOMPARE(colours.at(i), warns ? QColor(Qt::red) : QColor(Qt::black));
    }
}

void TestBody::saving_data()
{
    QTest::addColumn<QString>("typed");   // typed into mode cell "Low" of channel 1
    QTest::addColumn<QString>("saveAs");  // relative to the temporary dir
    QTest::addColumn<QString>("written"); // file expected to hold the result; made beforehand
    QTest::addColumn<QString>("answer");  // to the question before replacing it; empty: none
    QTest::addColumn<QString>("line");    // channel 1's line in it; empty: file unchanged
    QTest::addColumn<QString>("message"); // log line; empty: none

    // out.csv exists beforehand, yet no question is expected: the name chosen is the name written,
    // so replacing it was already settled in the file dialog.
    QTest::newRow("typed value") << "3.5"
                                 << "out.csv"
                                 << "out.csv"
                                 << ""
                                 << "DEF,1,Slit width,G1,SlitDrv,Width,3.5,1.2"
                                 << "";
    // The dialog asked about setup.txt; setup.csv is another file.
    QTest::newRow("suffix put right, replaced once confirmed")
        << ""
        << "setup.txt"
        << "setup.csv"
        << "yes"
        << "DEF,1,Slit width,G1,SlitDrv,Width,0.5,1.2"
        << "";
    // The refusal has to leave the old content in place and log nothing, since keeping the file
    // was the operator's choice and not an error.
    QTest::newRow("suffix put right, kept when refused") << ""
                                                         << "setup.txt"
                                                         << "setup.csv"
                                                         << "no"
                                                         << ""
                                                         << "";
    // A name without a suffix also ends up as another file than the one chosen, so the question is
    // needed here as well.
    QTest::newRow("suffix added, kept when refused") << ""
                                                     << "modes"
                                                     << "modes.csv"
                                                     << "no"
                                                     << ""
                                                     << "";
    // Just the upper-case NO marks a channel as not used; typing that is covered by
    // typedValuesAreSavedAsShown. Lower-case "no" is an ordinary text and is written back as
    // typed.
    QTest::newRow("typed NO stays a value") << "no"
                                            << "out.csv"
                                            << "out.csv"
                                            << ""
                                            << "DEF,1,Slit width,G1,SlitDrv,Width,no,1.2"
                                            << "";
    // A comma would split the value into two items when the file is read again and shift the modes
    // behind it. The save is refused as a whole and the existing file stays as it was.
    QTest::newRow("comma refused")
        << "1,5"
        << "out.csv"
        << "out.csv"
        << ""
        << ""
        << "Can't save: the value of [1] in mode [Low] holds a comma or a line break.";
    // There is no such directory, so there is no file to ask about and none to look at afterwards.
    // The message names the path as it was chosen, with its .txt.
    QTest::newRow("cannot write") << ""
                                  << "no/such/dir/out.txt"
                                  << ""
                                  << ""
                                  << ""
                                  << "Can't write CSV file [@/no/such/dir/out.txt].";
}

void TestBody::saving()
{
    QFETCH(QString, typed);
    QFETCH(QString, saveAs);
    QFETCH(QString, written);
    QFETCH(QString, answer);
    QFETCH(QString, line);
    QFETCH(QString, message);

    Rig rig;
    rig.makeBody(exampleFile());
    rig.body->show();
    QCOMPARE(fileDialog<SelectSaveFileDialog>(rig)->defaultSuffix(), QStringLiteral("csv"));
    // Text that no save would produce, so finding it afterwards proves that the file was not
    // touched.
    const QByteArray old = "old content\n";
    if (!written.isEmpty())
        QVERIFY(writeFile(rig.path(written), old));
    if (!typed.isEmpty())
        typeInto(rig.value(2, ChannelTable::FirstModeColumn), typed);

    const int logBefore = int(rig.logLines().size());
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(rig.path(saveAs));

    // The signal above has returned although the question is still open, so the question does not
    // hold up its caller. That is what lets the test look at it and click its buttons.
    auto *question = rig.body->findChild<QMessageBox *>(QStringLiteral("ConfirmReplace_"));
    if (answer.isEmpty()) {
        QVERIFY(!question);
    } else {
        QVERIFY(question);
        QVERIFY(question->isVisible());
        QVERIFY2(question->text().contains(rig.path(written)), qPrintable(question->text()));
        // Nothing is written while the operator has not answered.
        QCOMPARE(readFile(rig.path(written)), old);
        QTest::mouseClick(question->button(answer == "yes" ? QMessageBox::Yes : QMessageBox::No),
                          Qt::LeftButton);
        // The box may be deleted a little after the click, so its absence is waited for. By then
        // the answer has been dealt with and the files can be checked.
        QTRY_VERIFY(!rig.body->findChild<QMessageBox *>(QStringLiteral("ConfirmReplace_")));
    }

    QStringList logged = rig.logLines().mid(logBefore);
    // A failed write also says why, in the system's words, on a line of its own.
    if (message.startsWith("Can't write CSV file")) {
        // The system's wording can differ from one machine to another, so the second line is
        // checked for its beginning alone and taken off before the comparison below.
        QCOMPARE(logged.size(), 2);
        QVERIFY2(logged.takeLast().startsWith("Reason: "), qPrintable(logged.join('\n')));
    }
    QCOMPARE(logged, message.isEmpty() ? QStringList()
                                       : QStringList{message.replace(u'@', rig.dir.path())});
    // Without an expected file there is nothing on disk to compare; the log line was the complete
    // result.
    if (written.isEmpty())
        return;
    const QByteArray bytes = readFile(rig.path(written));
    if (line.isEmpty()) {
        QCOMPARE(bytes, old);
        return;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    // Two comment lines, the mode names, the identifiers, "#", channels 1 and 2, "#", channel 3,
    // and the empty part after the last line break. Channel 1 is therefore at index 5 and channel
    // 2 at index 6.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(QString::fromUtf8(lines.at(5)), line);
    QCOMPARE(lines.at(6), QByteArray("DEF,2,Slit height,G1,SlitDrv,Height,0.5,NO"));
    // The file under the name chosen in the dialog must not appear beside the one with the right
    // suffix.
    if (saveAs != written)
        QVERIFY(!QFile::exists(rig.path(saveAs)));
}

void TestBody::typedValuesAreSavedAsShown()
{
    Rig rig;
    rig.makeBody(exampleFile());
    rig.body->show();
    // Channel 2 is not used in mode High; channel 1 is.
    const Cell notUsed = rig.value(3, ChannelTable::FirstModeColumn + 1);
    QCOMPARE(notUsed->text(), QStringLiteral("Not Use"));
    typeInto(notUsed, "0.7");
    QVERIFY(notUsed->isInUse());
    QCOMPARE(notUsed->text(), QStringLiteral("0.7"));
    // Nothing has been read yet, so a typed number is coloured as different, while numbers fresh
    // from a file stay in the plain colour.
    QCOMPARE(notUsed->styleSheet(), kDifferent);
    const Cell used = rig.value(2, ChannelTable::FirstModeColumn + 1);
    // Typing NO does to a cell what NO in the file does: the text turns into "Not Use" and the
    // channel counts as not used in this mode.
    typeInto(used, "NO");
    QVERIFY(!used->isInUse());
    QCOMPARE(used->text(), QStringLiteral("Not Use"));
    QCOMPARE(used->styleSheet(), kNotUse);

    // Saved and loaded again, the grid is the same.
    QStringList shown;
    // The texts of all six mode cells, three channels in two modes, so that a save that shifted or
    // swapped a value elsewhere in the grid would be noticed.
    for (int r = 2; r <= 4; ++r)
        for (int c = ChannelTable::FirstModeColumn; c <= ChannelTable::FirstModeColumn + 1; ++c)
            shown.append(rig.value(r, c)->text());
    const QString saved = rig.path("typed.csv");
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(saved);
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(saved);
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), saved);
    QStringList reloaded;
    for (int r = 2; r <= 4; ++r)
        for (int c = ChannelTable::FirstModeColumn; c <= ChannelTable::FirstModeColumn + 1; ++c)
            reloaded.append(rig.value(r, c)->text());
    QCOMPARE(reloaded, shown);
    // The texts alone would not show whether the channel counts as used, so this is asked
    // separately. The two edited cells have exchanged their states compared with the example file,
    // and both have to survive the trip.
    QVERIFY(rig.value(3, ChannelTable::FirstModeColumn + 1)->isInUse());
    QVERIFY(!rig.value(2, ChannelTable::FirstModeColumn + 1)->isInUse());
}

void TestBody::logFileFromTheStart_data()
{
    QTest::addColumn<QString>("writeLog"); // empty: not configured
    QTest::addColumn<bool>("written");

    QTest::newRow("WRITE_LOG 1") << "1" << true;
    QTest::newRow("WRITE_LOG 0") << "0" << false;
    QTest::newRow("not configured") << "" << false;
}

void TestBody::logFileFromTheStart()
{
    QFETCH(QString, writeLog);
    QFETCH(bool, written);

    Rig rig;
    QList<QPair<QString, QString>> extra = {{"LOG_FILE", rig.path("session.log")}};
    // The key is left out altogether when the row has no value, which tests the default and not an
    // empty setting.
    if (!writeLog.isEmpty())
        extra.append({"WRITE_LOG", writeLog});
    // Both keys have to be in the configuration before the window is made, because the first line
    // is logged while it is being built and must already be in the file.
    rig.makeBody(exampleFile(), extra);
    auto *writeTo = rig.body->findChild<QCheckBox *>(QStringLiteral("IsWriteTo"));
    QVERIFY(writeTo);
    QCOMPARE(writeTo->isChecked(), written);
    QCOMPARE(rig.body->findChild<QLineEdit *>(QStringLiteral("LogFileName"))->text(),
             rig.path("session.log"));
    // With writing switched off the file must not even be created, although its name is shown in
    // the field.
    QCOMPARE(QFile::exists(rig.path("session.log")), written);
    if (!written)
        return;
    const QList<QByteArray> lines = readFile(rig.path("session.log")).split('\n');
    // Keeps the two accesses below within the list if the file should be shorter than expected.
    QVERIFY(lines.size() >= 2);
    // The text starts at byte 23 of a line; what stands before it differs from run to run and is
    // not compared.
    QCOMPARE(lines.at(0).mid(23), QByteArray("Starting Quarvel"));
    QCOMPARE(lines.at(1).mid(23),
             QStringLiteral("Loaded 3 channels and 2 modes from %1.").arg(exampleFile()).toUtf8());
}

namespace {

// Two channels of one driver and one channel that is addressed by its driver alone, having no Ch.
// Y is not used in High. The rows are channels 2, 3 and 4 of the grid, counted in grid rows.
const QByteArray kMotorFile = "MODE_NAME,,,,,,Low,High\n"
                              "DEF_ID,ID,Name,Group,Driver,Ch,L,H\n"
                              "DEF,1,X,G1,MotorA,X,1.5,3\n"
                              "DEF,2,Y,G1,MotorA,Y,2.5,NO\n"
                              "DEF,3,S,G2,Shutter,,0,1\n";

// Readiness for the motor file, with MotorA connected and Shutter not.
bool startMotors(Rig &rig)
{
    // The values are set before the login is waited for, so the device can answer as soon as the
    // window asks.
    StarsPeer *motor = rig.addDevice("MotorA");
    motor->setValue("MotorA.X", "1.5");
    motor->setValue("MotorA.Y", "2.50");
    // The device has to be on the relay before the window is made: once connected, the window asks
    // which nodes are there, and a device that came later could be left out of the reading.
    if (!QTest::qWaitFor([motor] { return motor->loggedIn; }))
        return false;
    rig.makeBody(rig.writeModes("motors.csv", kMotorFile));
    // Returns once both values are shown, or false when the time is up, so the callers can rely on
    // the Current column. The text 2.50 is kept as it was read and not shortened to 2.5.
    return QTest::qWaitFor([&rig] {
        return rig.value(2, ChannelTable::CurrentColumn)->text() == "1.5" &&
               rig.value(3, ChannelTable::CurrentColumn)->text() == "2.50";
    });
}

} // namespace

void TestBody::readinessAndValues()
{
    Rig rig;
    QVERIFY(startMotors(rig));
    StarsPeer *motor = rig.devices.front().get();

    // The window first asks for the events of System, of the drivers and of the channels, then for
    // the list of nodes. Shutter appears twice because its driver and its channel have the same
    // address. For the channels on a listed node the events are asked for again and the value is
    // read; Shutter is not listed, so it gets no GetValue.
    const QStringList expected = {
        "kLindo>System flgon System",   "kLindo>System flgon MotorA",
        "kLindo>System flgon Shutter",  "kLindo>System flgon MotorA.X",
        "kLindo>System flgon MotorA.Y", "kLindo>System flgon Shutter",
        "kLindo>System listnodes",      "kLindo>System flgon MotorA.X",
        "kLindo>MotorA.X GetValue",     "kLindo>System flgon MotorA.Y",
        "kLindo>MotorA.Y GetValue",
    };
    QCOMPARE(rig.sentLines(), expected);
    // Seen from the device, two commands and no more arrive: the reading is done once per channel,
    // and making the window sends no value.
    QCOMPARE(motor->commands(), QStringList({"MotorA.X GetValue", "MotorA.Y GetValue"}));

    // Channel rows: X (1.5 read), Y (2.50 read), S on the unlisted node.
    QCOMPARE(rig.value(2, ChannelTable::CurrentColumn)->styleSheet(), kPlain);
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn)->styleSheet(), kEqual);
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->styleSheet(), kDifferent);
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->styleSheet(), kDifferent); // "--" is no number
    QCOMPARE(rig.value(3, ChannelTable::FirstModeColumn)->styleSheet(),
             kEqual); // 2.5 and 2.50 are the same number
    QCOMPARE(rig.value(3, ChannelTable::FirstModeColumn + 1)->text(), QStringLiteral("Not Use"));
    QCOMPARE(rig.value(3, ChannelTable::FirstModeColumn + 1)->styleSheet(), kNotUse);
    QCOMPARE(rig.value(4, ChannelTable::CurrentColumn)->text(), QStringLiteral("--"));
    // Nothing was read for this channel, so there is nothing to compare with and the mode's value
    // keeps the plain colour.
    QCOMPARE(rig.value(4, ChannelTable::FirstModeColumn)->styleSheet(), kPlain);

    // Connected after the first reading is over, so the three events sent below are the ones it
    // counts.
    QSignalSpy events(rig.stars, &Stars::anyEvent);
    motor->sendEvent("MotorA.X", "ChangedValue 3");
    // The new value changes the comparison with both modes: 3 is no longer Low's 1.5 but is now
    // High's 3. The channel beside it must stay as it was.
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("3"));
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn)->styleSheet(), kDifferent);
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->styleSheet(), kEqual);
    QCOMPARE(rig.value(3, ChannelTable::CurrentColumn)->text(), QStringLiteral("2.50"));

    motor->sendEvent("MotorA.X", "ChangedIsBusy 1");
    // Being busy colours the Current cell of the one channel named in the event. The event that
    // ends it brings the plain colour back, and the value stays on show throughout.
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->styleSheet(), kHiLight);
    QCOMPARE(rig.value(3, ChannelTable::CurrentColumn)->styleSheet(), kPlain);
    motor->sendEvent("MotorA.X", "ChangedIsBusy 0");
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->styleSheet(), kPlain);
    QCOMPARE(events.count(), 3);
    QCOMPARE(rig.value(4, ChannelTable::CurrentColumn)->text(), QStringLiteral("--"));
}

void TestBody::selectAndCaptureByClicking()
{
    Rig rig;
    QVERIFY(startMotors(rig));
    StarsPeer *motor = rig.devices.front().get();
    // The clicks below go to the cells' buttons on the screen, so the window has to be shown and
    // laid out first.
    rig.body->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.body.get()));

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn + 1), Qt::LeftButton); // High
    // Selecting a mode copies its column to ToBe. X reads 1.5 and High asks 3, so the cell is
    // marked as different. "Not Use" is copied as a state and not just as a text, as the check of
    // isInUse shows.
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->text(), QStringLiteral("3"));
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->styleSheet(), kDifferent);
    QCOMPARE(rig.value(3, ChannelTable::ToBeColumn)->text(), QStringLiteral("Not Use"));
    QVERIFY(!rig.value(3, ChannelTable::ToBeColumn)->isInUse());
    QCOMPARE(rig.value(3, ChannelTable::ToBeColumn)->styleSheet(), kNotUse);
    // Shutter was never read, but the mode asks 1 of it, and ToBe shows what the mode asks whether
    // or not the channel can be reached.
    QCOMPARE(rig.value(4, ChannelTable::ToBeColumn)->text(), QStringLiteral("1"));

    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton); // Low
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->text(), QStringLiteral("1.5"));
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->styleSheet(), kEqual);
    QCOMPARE(rig.value(3, ChannelTable::ToBeColumn)->text(), QStringLiteral("2.5"));
    // Going from High to Low has to clear the "not used" state again, or Y would be left out of a
    // change although Low has a value for it.
    QVERIFY(rig.value(3, ChannelTable::ToBeColumn)->isInUse());

    // X is moved to 2, a value that neither mode has, so that the captured number can have come
    // from nowhere but the channel.
    motor->sendEvent("MotorA.X", "ChangedValue 2");
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("2"));
    const qsizetype logBefore = rig.logLines().size();
    QTest::mouseClick(rig.button(5, ChannelTable::FirstModeColumn + 1),
                      Qt::LeftButton); // capture into High
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->text(), QStringLiteral("2"));
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->styleSheet(), kEqual);
    // Y reads 2.50, yet High keeps its "Not Use": a capture does not bring a channel into a mode
    // that leaves it out, and it is not counted among the channels left as they were.
    QCOMPARE(rig.value(3, ChannelTable::FirstModeColumn + 1)->text(), QStringLiteral("Not Use"));
    QCOMPARE(rig.value(4, ChannelTable::FirstModeColumn + 1)->text(),
             QStringLiteral("1")); // never read: kept
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn)->text(),
             QStringLiteral("1.5")); // other modes untouched
    QCOMPARE(rig.logLines().mid(logBefore),
             QStringList({"Capture of High left 1 channel as it was (not read): Shutter."}));
    // The line is for information, so it is black and not red like an error or a warning.
    QCOMPARE(rig.logColours().mid(logBefore), QList<QColor>({Qt::black}));

    const QString out = rig.path("captured.csv");
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(out);
    const QList<QByteArray> lines = readFile(out).split('\n');
    // In the saved file, High has the captured 2 for X, the NO for Y and the old 1 for the
    // shutter. The second "#" separates group G2 from G1.
    QCOMPARE(lines.mid(5, 4),
             QList<QByteArray>({"DEF,1,X,G1,MotorA,X,1.5,2", "DEF,2,Y,G1,MotorA,Y,2.5,NO", "#",
                                "DEF,3,S,G2,Shutter,,0,1"}));

    // A value that is no number is kept out too, and named for what it is.
    motor->sendEvent("MotorA.Y", "ChangedValue abc");
    QTRY_COMPARE(rig.value(3, ChannelTable::CurrentColumn)->text(), QStringLiteral("abc"));
    // The log is cut off again here, so that the line about the first capture does not get into
    // the comparison.
    const qsizetype logBeforeLow = rig.logLines().size();
    QTest::mouseClick(rig.button(5, ChannelTable::FirstModeColumn),
                      Qt::LeftButton); // capture into Low
    QCOMPARE(rig.value(2, ChannelTable::FirstModeColumn)->text(), QStringLiteral("2"));
    QCOMPARE(rig.value(3, ChannelTable::FirstModeColumn)->text(), QStringLiteral("2.5"));
    QCOMPARE(rig.value(4, ChannelTable::FirstModeColumn)->text(), QStringLiteral("0"));
    // Two channels are kept, for different reasons, and the message groups them by reason: Shutter
    // without a value and MotorA.Y with a text. X, which reads 2, is taken over and not mentioned.
    QCOMPARE(rig.logLines().mid(logBeforeLow),
             QStringList({"Capture of Low left 2 channels as they were (not read: Shutter; not a "
                          "number: MotorA.Y)."}));
}

void TestBody::onlyFiniteNumbersMatch_data()
{
    // Park asks 0 of both channels, Odd values that are no numbers.
    QTest::addColumn<QString>("live");  // what LiveDrv.X reads
    QTest::addColumn<QString>("ghost"); // what GhostDrv.X reads; empty: GhostDrv is not on Stars
    QTest::addColumn<QStringList>("styles"); // live Park, live Odd, ghost Park, ghost Odd
    QTest::addColumn<QStringList>("counts"); // ModeMatch_0, ModeMatch_1
    QTest::addColumn<QString>("status");

    const QString eq = "equal";
    const QString diff = "different";
    const QStringList oneOfTwo = {"1 / 2", "0 / 2"};
    const QString closestOne = "In no mode (closest: Park, 1 of 2).";
    // The count shows how many channels agree with the mode, out of those it uses. Odd gets none:
    // its texts are no finite numbers, so nothing that is read can match them.
    QTest::newRow("both at 0") << "0"
                               << "0" << QStringList{eq, diff, eq, diff}
                               << QStringList{"2 / 2", "0 / 2"} << "In mode Park.";
    // Not read: no match colour (abc keeps the colour of a text), and not in Park.
    QTest::newRow("a driver not on Stars")
        << "0"
        << "" << QStringList{eq, diff, "plain", "not a number"} << oneOfTwo << closestOne;
    // The ghost channel reads abc and Odd asks abc. The texts are the same, but a text is not a
    // match, so the cell is marked as different and Odd stays at 0.
    QTest::newRow("a text read, and the same text as the mode's")
        << "0"
        << "abc" << QStringList{eq, diff, diff, diff} << oneOfTwo << closestOne;
    // The same for a number out of range: 1e400 read and 1e400 asked are not equal. The ghost
    // channel still matches Park with 0, which gives Park its one of two.
    QTest::newRow("out of range read, and the same text as the mode's")
        << "1e400"
        << "0" << QStringList{diff, diff, eq, diff} << oneOfTwo << closestOne;
    // nan matches neither mode, so both have 0 of 2, and on this tie the status names the first
    // mode of the file.
    QTest::newRow("nan read") << "nan"
                              << "nan" << QStringList{diff, diff, diff, diff}
                              << QStringList{"0 / 2", "0 / 2"}
                              << "In no mode (closest: Park, 0 of 2).";
}

void TestBody::onlyFiniteNumbersMatch()
{
    QFETCH(QString, live);
    QFETCH(QString, ghost);
    QFETCH(QStringList, styles);
    QFETCH(QStringList, counts);
    QFETCH(QString, status);

    Rig rig;
    QList<StarsPeer *> devices = {rig.addDevice("LiveDrv")};
    devices.front()->setValue("LiveDrv.X", live);
    // Without a value the device is not added at all, so the relay does not list its node. That is
    // a different case from a device that answers with an empty value.
    if (!ghost.isEmpty()) {
        devices.append(rig.addDevice("GhostDrv"));
        devices.back()->setValue("GhostDrv.X", ghost);
    }
    // The devices must be on the relay before the window asks for the list of nodes, otherwise a
    // row about a value could turn into the row about an absent driver.
    QVERIFY(QTest::qWaitFor([&devices] {
        return std::all_of(devices.cbegin(), devices.cend(),
                           [](const StarsPeer *device) { return device->loggedIn; });
    }));
    rig.makeBody(rig.writeModes("odd.csv", "MODE_NAME,,,,,,Park,Odd\n"
                                           "DEF_ID,ID,Name,Group,Driver,Ch,p,o\n"
                                           "DEF,1,live,G,LiveDrv,X,0,1e400\n"
                                           "DEF,2,ghost,G,GhostDrv,X,0,abc\n"));
    // The two readings arrive separately, and a colour or count looked at before both are in would
    // describe a state in between.
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), live);
    QTRY_COMPARE(rig.value(3, ChannelTable::CurrentColumn)->text(),
                 ghost.isEmpty() ? QStringLiteral("--") : ghost);

    const auto matchCounts = [&rig] {
        QStringList texts;
        for (int k = 0; k < 2; ++k) {
            auto *label = rig.body->findChild<QLabel *>(QStringLiteral("ModeMatch_%1").arg(k));
            // A label that is not found gives an empty text, so the comparison fails and shows it;
            // reading through the null pointer would end the whole run.
            texts.append(label ? label->text() : QString());
        }
        return texts;
    };
    QTRY_COMPARE(matchCounts(), counts);
    QTRY_COMPARE(rig.body->findChild<QLabel *>("ChangeStatus_")->text(), status);
    // The table above names colours by words, which are easier to read in a failure. A word that
    // is not in this list gives an empty style and so cannot match a cell by accident.
    const QHash<QString, QString> styleNamed = {{"equal", kEqual},
                                                {"different", kDifferent},
                                                {"plain", kPlain},
                                                {"not a number", kNotNumber}};
    QStringList expected;
    for (const QString &name : styles)
        expected.append(styleNamed.value(name));
    // The order is that of the styles column: the live channel in Park and Odd, then the ghost
    // channel in Park and Odd.
    const QStringList shown = {rig.value(2, ChannelTable::FirstModeColumn)->styleSheet(),
                               rig.value(2, ChannelTable::FirstModeColumn + 1)->styleSheet(),
                               rig.value(3, ChannelTable::FirstModeColumn)->styleSheet(),
                               rig.value(3, ChannelTable::FirstModeColumn + 1)->styleSheet()};
    QCOMPARE(shown, expected);
}

void TestBody::japaneseTexts()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":quarvel_ja_JP"),
                            QCoreApplication::applicationDirPath(), QString(), QString()));
    // Installed before the Rig is made, because the window's texts are translated when it is
    // built.
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Runs on each way out, a failed check's included, so the tests after this one see the
    // untranslated texts. The rig is declared later and is destroyed first, so the window is gone
    // before the translator is taken out.
    const auto remove =
        qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });

    Rig rig;
    QByteArray threeModes = readFile(exampleFile());
    // A third mode is added to the names and identifiers here and to the three channels below.
    // Channels one item short would be skipped on loading, and the footer would then not be in row
    // 5.
    threeModes.replace("Low,High", "Low,High,Top").replace("L,H", "L,H,T");
    threeModes.replace("0.5,1.2", "0.5,1.2,2")
        .replace("0.5,NO", "0.5,NO,1")
        .replace("2,3", "2,3,4");
    rig.makeBody(rig.writeModes("three.csv", threeModes));
    QCOMPARE(rig.body->windowTitle(), QStringLiteral("Quarvel[*]"));
    const QList<QPair<const char *, QString>> texts = {
        {"ModeChange_", QStringLiteral("モード変更実行")},
        {"ShowStars_", QStringLiteral("Stars状態表示")},
        {"OnlyProblems_", QStringLiteral("問題のみ表示")},
        {"ShowLog_", QStringLiteral("ログ表示")},
        {"Compare_", QStringLiteral("比較…")},
        {"LoadModeDef_", QStringLiteral("モード定義読込")},
        {"SaveModeDef_", QStringLiteral("モード定義保存")}};
    for (const auto &text : texts)
        QCOMPARE(rig.body->findChild<QAbstractButton *>(text.first)->text(), text.second);

    const QStringList headers = {"使用",       "ID",     "名称",   "グループ",     "ドライバ",
                                 "チャンネル", "許容差", "現在値", "設定(する)値", "前回の変更"};
    // The loop below uses a column number as index into the list, so a column added to the grid
    // has to be added to this list as well.
    QCOMPARE(headers.size(), ChannelTable::FirstModeColumn);
    // In the header row the Use column is a check box and not a label, so its text is compared
    // separately after the loop. The footer has an ordinary label there and is checked for every
    // column.
    for (int c = 0; c < ChannelTable::FirstModeColumn; ++c) {
        if (c != ChannelTable::UseColumn)
            QCOMPARE(rig.label(1, c)->text(), headers.at(c));
        QCOMPARE(rig.label(5, c)->text(), headers.at(c));
    }
    QCOMPARE(rig.body->findChild<QCheckBox *>("UseAll_")->text(),
             headers.at(ChannelTable::UseColumn));
    const QStringList names = {"Low", "High", "Top"};
    for (int k = 0; k < 3; ++k) {
        // The number is put in by the translated text, so its place in the sentence is the
        // translator's choice. The mode names come from the file and stay as they are.
        QCOMPARE(rig.label(0, ChannelTable::FirstModeColumn + k)->text(),
                 QStringLiteral("モード: %1").arg(k + 1));
        QCOMPARE(rig.button(5, ChannelTable::FirstModeColumn + k)->text(),
                 QStringLiteral("現在値取込\n") + names.at(k));
    }

    // The Last Change column's texts.
    QCOMPARE(QStringList({sentOutcome().text, reachedOutcome().text,
                          notReachedOutcome(QStringLiteral("0.49")).text, busyOutcome().text,
                          refusedOutcome(QStringLiteral("Er: out of range")).text,
                          skippedOutcome(SkipReason::AlreadyThere).text,
                          skippedOutcome(SkipReason::NotUse).text}),
             QStringList({"送信済", "到達", "未到達 (0.49)", "動作中", "拒否: out of range",
                          "設定値に一致", "Not Use"}));

    const QString missing = rig.path("missing.csv");
    // A file that does not exist logs one line and no reason, so the translated message is the
    // last line of the log.
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(missing);
    QCOMPARE(rig.logLines().last(),
             QStringLiteral("モード定義ファイル[%1]が読めません。").arg(missing));
    // Log lines of the window's own are not translated.
    QCOMPARE(rig.logLines().first(), QStringLiteral("Starting Quarvel"));
}

// The tests make widgets and click on them, so they need a main function that creates a
// QApplication.
QTEST_MAIN(TestBody)
#include "test_body.moc"
