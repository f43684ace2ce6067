// What the operator sees of a bad day with the window as it opens: the last warning
// in the top row while the log is hidden, values read before a lost connection in
// grey, questions before unsaved edits are dropped, the channels that no node
// serves, and a key to the grid's colours.

#include "test_body_fixture.h"

#include "app/warninglabel.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>

using namespace fixture;

namespace {

QByteArray modesFile(const QStringList &rows)
{
    return modesFileOf(rows, "High", "Low");
}

const QStringList kRows = {"1|G|DevA|1|1|0", "2|G|DevA|2|2|0", "3|G|DevA|3|3|0"};

// A window on rows with DevA reading 0 everywhere.
StarsPeer *openWindow(Rig &rig, const QStringList &rows = kRows)
{
    StarsPeer *device = rig.addDevice("DevA");
    for (const QString &row : rows) {
        const QStringList f = row.split(u'|');
        if (f.at(2) == QLatin1String("DevA"))
            device->setValue("DevA." + f.at(3), "0");
    }
    if (!QTest::qWaitFor([device] { return device->loggedIn; }))
        return nullptr;
    rig.makeBody(rig.writeModes("modes.csv", modesFile(rows)));
    rig.body->show();
    if (!QTest::qWaitFor([&rig] {
            return rig.value(2, ChannelTable::CurrentColumn)->text() == QLatin1String("0");
        }))
        return nullptr;
    return device;
}

WarningLabel *warningLabel(const Rig &rig)
{
    return rig.body->findChild<WarningLabel *>(QStringLiteral("Warning_"));
}

QStringList matchCounts(const Rig &rig)
{
    return {rig.body->findChild<QLabel *>("ModeMatch_0")->text(),
            rig.body->findChild<QLabel *>("ModeMatch_1")->text()};
}

// Whether the cell as painted shows a pixel of colour.
bool paints(const Cell &cell, const QColor &colour)
{
    const QImage image = cell.image();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

class TestOperatorView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void warningWithLogHidden();
    void staleWhileNotConnected();
    void unsavedEdits_data();
    void unsavedEdits();
    void unlistedNodesNamed();
    void colourTooltips_data();
    void colourTooltips();
};

void TestOperatorView::warningWithLogHidden()
{
    Rig rig;
    // A missing mode file at start-up, with the log panel hidden as the window opens.
    rig.makeBody(rig.path("missing.csv"));
    rig.body->show();
    auto *showLog = rig.body->findChild<QCheckBox *>("ShowLog_");
    QVERIFY(!showLog->isChecked());
    WarningLabel *warning = warningLabel(rig);
    QVERIFY(warning);
    const QString missing =
        QStringLiteral("Can't open Modes File [%1].").arg(rig.path("missing.csv"));
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), missing);
    QCOMPARE(warning->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Two more: the last is shown, and how many came after the first.
    auto *load = fileDialog<SelectLoadFileDialog>(rig);
    QVERIFY(load);
    Q_EMIT load->fileSelected(rig.path("gone.csv"));
    const QString gone = QStringLiteral("Can't open Modes File [%1].").arg(rig.path("gone.csv"));
    QCOMPARE(warning->text(), gone + " (+1 more)");
    Q_EMIT load->fileSelected(rig.path("gone.csv"));
    QCOMPARE(warning->text(), gone + " (+2 more)");
    load->hide();

    // A click shows the log and clears the label; it then takes no room.
    QTest::mouseClick(warning, Qt::LeftButton);
    QVERIFY(showLog->isChecked());
    QVERIFY(rig.body->findChild<QWidget *>("LogArea_")->isVisible());
    QVERIFY(!warning->isVisible());

    // With the log shown, red lines need no label; hidden again, they do.
    Q_EMIT load->fileSelected(rig.path("gone.csv"));
    QVERIFY(!warning->isVisible());
    showLog->setChecked(false);
    Q_EMIT load->fileSelected(rig.path("gone.csv"));
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), gone);
    // Showing the panel by its box clears it as well.
    showLog->setChecked(true);
    QVERIFY(!warning->isVisible());
}

void TestOperatorView::staleWhileNotConnected()
{
    Rig rig;
    StarsPeer *device = openWindow(rig);
    QVERIFY(device);
    QTRY_COMPARE(matchCounts(rig), (QStringList{"0 / 3", "3 / 3"}));
    const QColor grey(128, 128, 128);
    const Cell cell = rig.value(2, ChannelTable::CurrentColumn);
    QVERIFY(!paints(cell, grey));

    QSignalSpy notReady(rig.stars, &Stars::starsIsNotReady);
    rig.relay->dropClient(kNode);
    QTRY_COMPARE(notReady.count(), 1);
    // Every current cell in grey on its usual background; nobody knows what matches.
    for (int row = 2; row <= 4; ++row) {
        QVERIFY(rig.value(row, ChannelTable::CurrentColumn)->isStale());
        QCOMPARE(rig.value(row, ChannelTable::CurrentColumn)->text(), QStringLiteral("0"));
    }
    QVERIFY(paints(cell, grey));
    QCOMPARE(matchCounts(rig), (QStringList{"? / 3", "? / 3"}));
    // The mode cells keep their colours: only the values are stale.
    QVERIFY(!rig.value(2, ChannelTable::FirstModeColumn + 1)->isStale());
    QVERIFY(!paints(rig.value(2, ChannelTable::FirstModeColumn + 1), grey));

    // Connected again: each channel's next value brings its colour back.
    device->setValue("DevA.1", "1");
    rig.stars->connectToStars();
    QTRY_COMPARE(rig.value(2, ChannelTable::CurrentColumn)->text(), QStringLiteral("1"));
    QTRY_VERIFY(!rig.value(2, ChannelTable::CurrentColumn)->isStale());
    QTRY_VERIFY(!paints(cell, grey));
    QTRY_COMPARE(matchCounts(rig), (QStringList{"1 / 3", "2 / 3"}));
}

void TestOperatorView::unsavedEdits_data()
{
    QTest::addColumn<QString>("how");  // "capture" or "type": the edit
    QTest::addColumn<QString>("then"); // "load" or "close"
    QTest::addColumn<int>("answer");   // the button of ConfirmDiscard_
    QTest::addColumn<bool>("goesOn");  // the load dialog opens / the window closes
    QTest::addColumn<bool>("saved");   // the file holds the edit

    QTest::newRow("typed, load, cancel") << "type"
                                         << "load" << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("typed, load, discard") << "type"
                                          << "load" << int(QMessageBox::Discard) << true << false;
    QTest::newRow("captured, load, save") << "capture"
                                          << "load" << int(QMessageBox::Save) << true << true;
    QTest::newRow("typed, close, cancel") << "type"
                                          << "close" << int(QMessageBox::Cancel) << false << false;
    QTest::newRow("captured, close, discard")
        << "capture"
        << "close" << int(QMessageBox::Discard) << true << false;
    QTest::newRow("typed, close, save") << "type"
                                        << "close" << int(QMessageBox::Save) << true << true;
}

void TestOperatorView::unsavedEdits()
{
    QFETCH(QString, how);
    QFETCH(QString, then);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(bool, saved);

    Rig rig;
    QVERIFY(openWindow(rig));
    QCOMPARE(rig.body->windowTitle(), QStringLiteral("Quarvel[*]"));
    QVERIFY(!rig.body->isWindowModified());
    const QByteArray before = readFile(rig.path("modes.csv"));
    if (how == "type") {
        // Typing a to-be value is no edit of the definitions; a mode value is.
        typeInto(rig.value(2, ChannelTable::ToBeColumn), "5");
        QVERIFY(!rig.body->isWindowModified());
        typeInto(rig.value(2, ChannelTable::FirstModeColumn), "7");
    } else {
        QTest::mouseClick(rig.button(5, ChannelTable::FirstModeColumn), Qt::LeftButton);
    }
    QVERIFY(rig.body->isWindowModified());

    QSignalSpy finishing(rig.body.get(), &Body::finishing);
    if (then == "load")
        QTest::mouseClick(rig.body->findChild<QPushButton *>("LoadModeDef_"), Qt::LeftButton);
    else
        rig.body->close();
    auto *question = rig.body->findChild<QMessageBox *>("ConfirmDiscard_");
    QVERIFY(question);
    QCOMPARE(question->text(),
             QStringLiteral("The mode definitions have unsaved changes. Save them first?"));
    QCOMPARE(question->defaultButton(), question->button(QMessageBox::Cancel));
    QVERIFY(!topLevel<SelectLoadFileDialog>() || !topLevel<SelectLoadFileDialog>()->isVisible());
    QTest::mouseClick(question->button(QMessageBox::StandardButton(answer)), Qt::LeftButton);

    if (then == "load") {
        SelectLoadFileDialog *dialog = topLevel<SelectLoadFileDialog>();
        QCOMPARE(dialog && dialog->isVisible(), goesOn);
        if (dialog)
            dialog->hide();
    } else {
        QTRY_COMPARE(finishing.count(), goesOn ? 1 : 0);
        QCOMPARE(rig.body->isVisible(), !goesOn);
    }
    const QByteArray after = readFile(rig.path("modes.csv"));
    QCOMPARE(after != before, saved);
    if (saved)
        QVERIFY(!rig.body->isWindowModified());
    if (!goesOn)
        QVERIFY(rig.body->isWindowModified());
}

void TestOperatorView::unlistedNodesNamed()
{
    Rig rig;
    QVERIFY(
        openWindow(rig, {"1|G|DevA|1|1|0", "2|G|Ghost|X|1|0", "3|G|Ghost|Y|1|0", "4|H|Old|Z|1|0"}));
    const QString line =
        QStringLiteral("3 channels are on nodes that Stars does not list: Ghost (2), Old (1).");
    QTRY_VERIFY(rig.logLines().contains(line));
    QCOMPARE(rig.logLines().count(line), 1);
    QCOMPARE(rig.logColours().at(rig.logLines().indexOf(line)), QColor(Qt::red));
}

void TestOperatorView::colourTooltips_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("tip");
    // Row 2 reads 0: High (1) differs, Low (0) matches; row 4's Low is not used.
    QTest::newRow("matches") << 2 << ChannelTable::FirstModeColumn + 1
                             << "matches the current value";
    QTest::newRow("differs") << 2 << int(ChannelTable::FirstModeColumn)
                             << "differs from the current value";
    QTest::newRow("not used") << 4 << ChannelTable::FirstModeColumn + 1 << "not used in this mode";
    QTest::newRow("a batch of its own")
        << 6 << int(ChannelTable::GroupColumn)
        << "a group's fifth row or later, or another driver than the group's first: sent in a "
           "batch of its own";
}

void TestOperatorView::colourTooltips()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, tip);

    Rig rig;
    QVERIFY(openWindow(rig, {"1|G|DevA|1|1|0", "2|G|DevA|2|1|0", "3|G|DevA|3|1|NO",
                             "4|G|DevA|4|1|0", "5|G|DevA|5|1|0"}));
    QTRY_COMPARE(rig.value(2, ChannelTable::FirstModeColumn + 1)->colour(),
                 ChannelTable::Colour::Equal);
    QRect place;
    QWidget *cell = rig.cell(row, column).shownIn(&place);
    QVERIFY(cell);
    const QPoint at = place.center();
    QHelpEvent event(QEvent::ToolTip, at, cell->mapToGlobal(at));
    QApplication::sendEvent(cell, &event);
    QTRY_COMPARE(QToolTip::text(), tip);
    QToolTip::hideText();
}

QTEST_MAIN(TestOperatorView)
#include "test_operatorview.moc"
