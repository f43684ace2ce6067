// The change history's timeline: a change of 4000 channels in 1000 batches, each
// reported, then verified, drawn into a shown graphics view, per batch and per channel.
// Timed from the scene's clearing to the view's painting done; the baseline is the same
// number of bare QGraphicsRectItems added to a scene and painted in the same view.

#include "benchutil.h"

#include "app/changehistory.h"
#include "app/historywindow.h"

#include <QDateTime>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

using namespace bench;

namespace {

constexpr int kChannels = 4000;
// kChannels must stay a multiple of this, as the division in generatedChange() drops a remainder
// and draw() checks both totals. Here each batch holds 4 channels.
constexpr int kBatches = 1000;
constexpr int kRepetitions = 7;
constexpr double kTargetMs = 100;

// The change's journal: batch b sent at b * 40 ms, its channels reported 5 to 35 ms
// later, every fiftieth batch waiting 3 s instead; then the verification.
HistoryChange generatedChange()
{
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-12-31T03:00:00.000"), Qt::ISODateWithMs);
    // The start time's text doubles as the change's identifier: every event below carries it,
    // which ties them into one change.
    const QString change = journalTime(start);
    QList<JournalEvent> events;
    // Kept for the whole function: filled as the Start event here, then refilled as the End event,
    // which is why its target is cleared there.
    JournalEvent event;
    event.change = change;
    event.time = change;
    event.kind = JournalEvent::Start;
    event.to = QStringLiteral("High");
    event.detail = QStringLiteral("/data/modes.csv");
    events.append(event);
    const int perBatch = kChannels / kBatches;
    qint64 lastMs = 0;
    // Reports are held back until the batch's Sent events are in the list, so each batch takes 4
    // Sent and then 4 Reported entries. The verification loop below relies on that layout.
    QList<JournalEvent> reports;
    for (int b = 0; b < kBatches; ++b) {
        const qint64 sentMs = b * 40;
        for (int c = 0; c < perBatch; ++c) {
            const int channel = b * perBatch + c;
            JournalEvent sent;
            sent.change = change;
            sent.time = journalTime(start.addMSecs(sentMs));
            sent.kind = JournalEvent::Sent;
            sent.address = QStringLiteral("Drv%1.ch%2").arg(channel / 8).arg(channel % 8);
            sent.id = QString::number(channel + 1);
            sent.name = QStringLiteral("n%1").arg(channel + 1);
            sent.from = QString::number(channel * 0.5);
            sent.to = QString::number(channel * 0.5 + 1);
            events.append(sent);
            // Copied from the Sent event, so address, id and name agree; the two values are
            // cleared and detail is set instead.
            JournalEvent report = sent;
            // Batch 0 is reported at 5, 15, 25 and 35 ms. Batch 49, sent at 1960 ms, has all four
            // channels reported at 4960 ms, long after the batches that follow it.
            const qint64 reportMs = sentMs + (b % 50 == 49 ? 3000 : 5 + 10 * c);
            report.kind = JournalEvent::Reported;
            report.time = journalTime(start.addMSecs(reportMs));
            report.from.clear();
            report.to.clear();
            report.detail = QStringLiteral("0");
            reports.append(report);
            // A slow batch can be reported later than its successors, so the maximum is kept, not
            // the last value. Batch 999 is a slow one: 39960 + 3000 = 42960 ms.
            lastMs = qMax(lastMs, reportMs);
        }
        // Written after the next batch is out, as the engine writes them.
        events.append(reports);
        reports.clear();
    }
    // Taken before the loop, which appends to the same list; testing events.size() there would run
    // on into the Verified events.
    const qsizetype sentAndReported = events.size();
    // Entry 0 is the Start event, so i runs 1, 9, 17 and so on, each time the first Sent event of
    // a batch.
    for (qsizetype i = 1; i < sentAndReported; i += 2 * perBatch) {
        for (int c = 0; c < perBatch; ++c) {
            // A copy, not a reference, as append() may move the list's storage.
            JournalEvent verified = events.at(i + c);
            verified.kind = JournalEvent::Verified;
            verified.time = journalTime(start.addMSecs(lastMs + 200));
            verified.from = verified.to;
            verified.detail = QStringLiteral("reached");
            events.append(verified);
        }
    }
    event.kind = JournalEvent::End;
    // The same moment as the verification, 200 ms after the last report.
    event.time = journalTime(start.addMSecs(lastMs + 200));
    event.to.clear();
    event.detail = QStringLiteral("completed");
    events.append(event);
    return historyChanges(events).constFirst();
}

// Goes by the item's type(), so texts, lines and other kinds of item in the scene are left out of
// the count.
int rectItems(QGraphicsScene *scene)
{
    int count = 0;
    for (QGraphicsItem *item : scene->items())
        count += qgraphicsitem_cast<QGraphicsRectItem *>(item) ? 1 : 0;
    return count;
}

} // namespace

class BenchTimeline : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void draw();
};

void BenchTimeline::draw()
{
    const HistoryChange change = generatedChange();
    QCOMPARE(change.channelsSent, kChannels);
    QCOMPARE(change.batches, kBatches);

    // The model is timed apart from the drawing, whose figure therefore covers only drawTimeline()
    // and the repaint.
    QList<double> modelMs;
    ChangeTimeline timeline;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const qint64 start = nowNs();
        timeline = changeTimeline(change);
        modelMs.append(double(nowNs() - start) / 1e6);
    }
    QCOMPARE(timeline.batches.size(), kBatches);

    // Declared before the view, so that the view is destroyed first and does not outlive its
    // scene.
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    view.resize(1000, 600);
    view.show();
    // The window must be on the screen before timing starts, or the repaints below could have
    // nothing to paint; flushEvents() then clears the work left over from showing it.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    flushEvents();

    for (const bool perChannel : {false, true}) {
        // One rectangle more than there are batches or channels: 1001 in the first round, 4001 in
        // the second. The baseline uses the same number.
        const int bars = (perChannel ? kChannels : kBatches) + 1;
        QList<double> drawMs;
        for (int rep = 0; rep < kRepetitions; ++rep) {
            const qint64 start = nowNs();
            drawTimeline(&scene, timeline, perChannel, 2.0);
            // repaint() paints before it returns, where update() would only post the work and
            // leave it outside the timed span.
            view.viewport()->repaint();
            drawMs.append(double(nowNs() - start) / 1e6);
        }
        // Checked after seven draws, so it also shows that a draw replaces the previous bars and
        // does not add to them.
        QCOMPARE(rectItems(&scene), bars);

        QList<double> baseMs;
        for (int rep = 0; rep < kRepetitions; ++rep) {
            const qint64 start = nowNs();
            // Deletes the items of the round before, so that cost is part of each timing; the
            // first round clears the timeline's own items.
            scene.clear();
            // The scene owns the items. They are laid out in 100 columns going down: item 250 sits
            // at x = 400, y = 4500.
            for (int i = 0; i < bars; ++i)
                scene.addItem(new QGraphicsRectItem(i % 100 * 8.0, i * 18.0, 6, 12));
            scene.setSceneRect(scene.itemsBoundingRect());
            view.viewport()->repaint();
            baseMs.append(double(nowNs() - start) / 1e6);
        }
        QCOMPARE(rectItems(&scene), bars);

        const double ms = median(drawMs);
        const double base = median(baseMs);
        report(QStringLiteral("timeline"), kChannels,
               QStringLiteral("draw %1 bars (%2): %3 ms")
                   .arg(bars)
                   .arg(perChannel ? QStringLiteral("per channel") : QStringLiteral("per batch"))
                   .arg(num(ms)),
               QStringLiteral("| median of %1 | model %2 ms | baseline %3 bare rects: %4 ms | "
                              "ratio %5 ")
                       .arg(kRepetitions)
                       .arg(num(median(modelMs)))
                       .arg(bars)
                       .arg(num(base))
                       .arg(num(base > 0 ? ms / base : 0)) +
                   targetPart(ms < kTargetMs, QStringLiteral("draw < 100 ms")));
    }
}

QTEST_MAIN(BenchTimeline)
#include "bench_timeline.moc"
