// The change history as an operator meets it: the History button opens it on the
// window's journal, damaged lines are counted under the list, a selected change
// fills the timeline with its bars, a change made while it is open appears in it,
// and the timeline is saved as a picture and the change copied as CSV.

#include "test_body_fixture.h"

#include "app/historywindow.h"
#include "sim/simnode.h"

#include <QClipboard>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QImage>
#include <QTableWidget>

using namespace fixture;

namespace {

// A completed change of two batches, the second waiting 2.75 s (beyond a warning of
// 2 s), then a refused one; a damaged line in each.
const QByteArray kCompleted =
    "2026-12-31T03:00:00.000,2026-12-31T03:00:00.000,start,,,,,Target,/data/sim.csv,window "
    "ops@host\n"
    "2026-12-31T03:00:00.500,2026-12-31T03:00:00.000,sent,SimA.1,1,n1,0.5,1.5,,\n"
    "2026-12-31T03:00:00.500,2026-12-31T03:00:00.000,sent,SimA.2,2,n2,2,3,,\n"
    "2026-12-31T03:00:01.250,2026-12-31T03:00:00.000,sent,SimA.3,3,n3,-1,4.5,,\n"
    "2026-12-31T03:00:01.000,2026-12-31T03:00:00.000,reported,SimA.1,1,n1,,,0,\n"
    "2026-12-31T03:00:01.250,2026-12-31T03:00:00.000,reported,SimA.2,2,n2,,,0,\n"
    "this line is damaged\n"
    "2026-12-31T03:00:04.000,2026-12-31T03:00:00.000,reported,SimA.3,3,n3,,,0,\n"
    "2026-12-31T03:00:04.500,2026-12-31T03:00:00.000,verified,SimA.1,1,n1,1.5,1.5,reached,\n"
    "2026-12-31T03:00:04.500,2026-12-31T03:00:00.000,verified,SimA.2,2,n2,3,3,reached,\n"
    "2026-12-31T03:00:04.500,2026-12-31T03:00:00.000,verified,SimA.3,3,n3,4.5,4.5,reached,\n"
    "2026-12-31T03:00:04.500,2026-12-31T03:00:00.000,end,,,,,,completed,\n";
// The seconds "xx" make the first end line the damaged one. The whole end line after it closes the
// change at 04:00:00.200, so it lasted 0.200 s.
const QByteArray kRefused =
    "2026-12-31T04:00:00.000,2026-12-31T04:00:00.000,start,,,,,,/data/sim.csv,node Scan@host\n"
    "2026-12-31T04:00:00.100,2026-12-31T04:00:00.000,sent,SimA.1,1,n1,1.5,9,,\n"
    "2026-12-31T04:00:00.200,2026-12-31T04:00:00.000,refused,SimA.1,1,n1,,9,out of range,\n"
    "2026-12-31T04:00:xx.200,2026-12-31T04:00:00.000,end,,,,,,refused,\n"
    "2026-12-31T04:00:00.200,2026-12-31T04:00:00.000,end,,,,,,refused,\n";

// The Target values 1.5, 3 and 4.5 are the ones kCompleted sends to the same three channels, and
// its from values are the ones open() starts them with.
QByteArray modesFile()
{
    return "MODE_NAME,,,,,,Target,Zero\nDEF_ID,ID,Name,Group,Driver,Ch,t,z\n"
           "DEF,1,n1,S,SimA,1,1.5,0\nDEF,2,n2,S,SimA,2,3,0\nDEF,3,n3,S,SimA,3,4.5,0\n";
}

// Adds the simulated channels and the history window to the fixture's rig. open() has to succeed
// before openHistory(), which looks for its button in the window that open() makes.
class HistoryRig : public Rig
{
public:
    // Null until open() has run, and still null if the node could not be added.
    SimNode *sim = nullptr;

    // The window on three simulated channels at 0.5, 2 and -1, the journal written first.
    bool open(const QByteArray &journal)
    {
        sim = relay->addSimNode("SimA");
        // Leaving here, before the window is made, lets the caller's QVERIFY fail at once instead
        // of after the wait below.
        if (!sim || !writeFile(journalPath(), journal))
            return false;
        sim->setMoveTime(20, 2);
        sim->addChannel("1", "0.5");
        sim->addChannel("2", "2");
        sim->addChannel("3", "-1");
        // The warning bound of 2 s is what the timeline's red bars are judged against: kCompleted
        // has waits of 0.5, 0.75 and 2.75 s, so one of them is beyond it.
        makeBody(writeModes("sim.csv", modesFile()),
                 {{QStringLiteral("CHANGE_WAIT_WARNING"), QStringLiteral("2")}});
        // Waits until row 2 shows the 0.5 given to channel 1, so that tests start with live
        // readings. The item is tested for null first because the cell may not be filled yet; a
        // timeout returns false.
        return QTest::qWaitFor([this] { return value(2, ChannelTable::CurrentColumn) && value(2, ChannelTable::CurrentColumn)->text() == "0.5"; });
    }

    // Goes through the button, so the button's connection is tested too. The result is null if the
    // window has no child of that name after the click.
    HistoryWindow *openHistory() const
    {
        QTest::mouseClick(body->findChild<QPushButton *>("ShowHistory_"), Qt::LeftButton);
        return body->findChild<HistoryWindow *>("ChangeHistory_");
    }
};

QTableWidget *listOf(HistoryWindow *window)
{
    return window->findChild<QTableWidget *>("HistoryList_");
}

// A cell without an item gives an empty text instead of being left out, so positions in the result
// stay equal to column numbers.
QStringList rowTexts(QTableWidget *list, int row)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts.append(list->item(row, column) ? list->item(row, column)->text() : QString());
    return texts;
}

// What a timeline scene holds, as counts by kind of bar. Red bars are counted in addition to their
// kind, and the tooltips stand in the order the bars were met.
struct Bars
{
    int batches = 0;
    int channels = 0;
    int verifications = 0;
    int red = 0;
    QStringList tips;
};

Bars barsOf(QGraphicsScene *scene)
{
    Bars bars;
    // Ascending order runs from the bottom item to the top one. Qt's default is the reverse, which
    // would make tips.at(0) the tooltip of the topmost bar.
    for (QGraphicsItem *item : scene->items(Qt::AscendingOrder)) {
        // The cast gives null for texts and lines, so only rectangles are counted as bars.
        auto *rect = qgraphicsitem_cast<QGraphicsRectItem *>(item);
        if (!rect)
            continue;
        switch (rect->data(kTimelineKindKey).toInt()) {
        case TimelineBar::Batch:
            ++bars.batches;
            break;
        case TimelineBar::Channel:
            ++bars.channels;
            break;
        default:
            ++bars.verifications;
            break;
        }
        bars.red += rect->brush().color() == timelineWarningColour() ? 1 : 0;
        bars.tips.append(rect->toolTip());
    }
    return bars;
}

} // namespace

// Each test builds a HistoryRig of its own, so no journal, window or selection is carried from one
// test to the next.
class TestHistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listAndTimeline();
    void followsNewChange();
    void pictureAndCsv();
};

void TestHistoryWindow::listAndTimeline()
{
    HistoryRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open(kCompleted + kRefused));
    HistoryWindow *window = rig.openHistory();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Change History"));
    QTableWidget *list = listOf(window);
    QCOMPARE(list->rowCount(), 2);
    // Newest first: the refused change comes second in the file and is row 0. Its start names no
    // mode, hence the empty second cell.
    QCOMPARE(rowTexts(list, 0), (QStringList{"2026-12-31T04:00:00.000", "", "/data/sim.csv",
                                             "node Scan@host", "refused", "0.200 s", "1", "1"}));
    // The last two cells are channels and batches: three sent lines, two of them at 00.500 and one
    // at 01.250.
    QCOMPARE(rowTexts(list, 1), (QStringList{"2026-12-31T03:00:00.000", "Target", "/data/sim.csv",
                                             "window ops@host", "completed", "4.500 s", "3", "2"}));
    QCOMPARE(window->findChild<QLabel *>("SkippedLines_")->text(),
             QStringLiteral("2 damaged lines skipped."));
    // With no change selected there is nothing to draw.
    QVERIFY(window->scene()->items().isEmpty());

    // The completed change: two batches, the second beyond the warning, the verification.
    list->selectRow(1);
    Bars bars = barsOf(window->scene());
    QCOMPARE(bars.batches, 2);
    QCOMPARE(bars.verifications, 1);
    // The second batch, sent at 01.250 and reported at 04.000, is the one that waited more than 2
    // s.
    QCOMPARE(bars.red, 1);
    QVERIFY2(bars.tips.at(0).contains(QStringLiteral("SimA.1: 0.5 → 1.5")),
             qPrintable(bars.tips.at(0)));
    QVERIFY(bars.tips.at(0).contains(QStringLiteral("SimA.2: 2 → 3")));

    // The same selection drawn again by channel: three sent lines give three bars, and only that
    // of SimA.3 has the long wait.
    QTest::mouseClick(window->findChild<QCheckBox *>("PerChannel_"), Qt::LeftButton);
    bars = barsOf(window->scene());
    QCOMPARE(bars.batches, 0);
    QCOMPARE(bars.channels, 3);
    QCOMPARE(bars.verifications, 1);
    QCOMPARE(bars.red, 1);

    // The refused change is marked where its channel was refused.
    list->selectRow(0);
    // The box is still ticked from the step above, so the one sent line shows as a channel bar,
    // not as a batch.
    bars = barsOf(window->scene());
    QCOMPARE(bars.channels, 1);
    QCOMPARE(bars.red, 0);
    QVERIFY2(bars.tips.at(0).contains(QStringLiteral("SimA.1: 1.5 → 9 (refused)")),
             qPrintable(bars.tips.at(0)));
    bool marked = false;
    for (QGraphicsItem *item : window->scene()->items()) {
        if (auto *text = qgraphicsitem_cast<QGraphicsSimpleTextItem *>(item))
            marked = marked || text->text() == QStringLiteral("refused");
    }
    QVERIFY(marked);
}

// A change run while the window is open is listed at the top once it has ended,
// and stays selected-as-before: the selection follows the change, not the row.
void TestHistoryWindow::followsNewChange()
{
    HistoryRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open(kCompleted));
    HistoryWindow *window = rig.openHistory();
    QTableWidget *list = listOf(window);
    QCOMPARE(list->rowCount(), 1);
    list->selectRow(0);

    // Picks the first mode, Target, and then starts the change, as an operator would.
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // The change runs in simulated moves, so the new row and its outcome are each polled for, not
    // expected at once.
    QTRY_COMPARE(list->rowCount(), 2);
    QTRY_COMPARE(list->item(0, 4)->text(), QStringLiteral("completed"));
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("Target"));
    QCOMPARE(list->item(0, 2)->text(), rig.path("sim.csv"));
    QVERIFY(list->item(0, 3)->text().startsWith(QStringLiteral("window ")));
    QCOMPARE(list->item(0, 6)->text(), QStringLiteral("3"));
    // The new change took row 0 and pushed the selected one down to row 1; the time checked below
    // shows that it is still the same change.
    QCOMPARE(list->selectedItems().constFirst()->row(), 1);
    QCOMPARE(list->item(1, 0)->text(), QStringLiteral("2026-12-31T03:00:00.000"));
}

void TestHistoryWindow::pictureAndCsv()
{
    HistoryRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open(kCompleted + kRefused));
    HistoryWindow *window = rig.openHistory();
    QTableWidget *list = listOf(window);
    // Without a selected change there is no timeline, and saving reports failure.
    QVERIFY(!window->savePicture(rig.path("none.png")));
    list->selectRow(1);

    const QString picture = rig.path("timeline.png");
    QVERIFY(window->savePicture(picture));
    const QImage image(picture);
    QVERIFY(!image.isNull());
    // One pixel for each unit of the scene.
    QCOMPARE(image.size(), window->scene()->sceneRect().size().toSize());
    // The bar beyond the warning is in the picture.
    bool red = false;
    // Needs a pixel of exactly the warning colour, so the bar must be filled without blending.
    // Both loops end at the first hit.
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y) == timelineWarningColour();
    }
    QVERIFY(red);

    QTest::mouseClick(window->findChild<QPushButton *>("CopyCsv_"), Qt::LeftButton);
    // The copy has to give back the file's own text for this change, with the header in front and
    // without the damaged line or anything of the refused change.
    QByteArray expected = kCompleted;
    expected.replace("this line is damaged\n", "");
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(journalHeader() + expected));
}

QTEST_MAIN(TestHistoryWindow)
#include "test_historywindow.moc"
