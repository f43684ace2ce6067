// Event throughput: the window shown with N channels, connected to the relay on
// loopback, which sends a burst of ten "ChangedValue" events per channel, in
// rounds over all channels. The j-th event of a channel carries its value in
// mode j, so each event turns one mode cell to matching and the one matched
// before to not matching, and moves two modes' match counts. Timed from the
// burst's start until every event has been handled and the posted layout and
// repaint work is done. Then a scroll through the grid a page at a time, each page
// painted from the model, and what one cell's paint costs in view.

#include "benchutil.h"

#include "app/body.h"
#include "modes/def.h"
#include "modes/gridview.h"
#include "sim/relay.h"
#include "stars/stars.h"

#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using namespace bench;

namespace {

constexpr int kEventsPerChannel = 10;
constexpr int kChunk = 500;
constexpr int kTimeoutMs = 120000;

int repetitions(int n)
{
    return n <= 100 ? 9 : n <= 1000 ? 5 : 3;
}

// Counts the repaints the window asks for.
class RepaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

struct PlannedEvent
{
    const SimNode *node;
    QString address;
    QString line;
};

} // namespace

class BenchEvents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void throughput();
};

void BenchEvents::throughput()
{
    double costAt100 = 0;
    for (const int n : sizes()) {
        const QList<GenChannel> channels = generateChannels(n);
        Window window;
        std::unique_ptr<RelayHost> relayHost;
        const QString error = window.openOnRelay(channels, relayHost, kTimeoutMs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        RelayHost &host = *relayHost;

        // The simulated nodes are looked up on the relay's own thread.
        QHash<QString, const SimNode *> nodes;
        host.run([&] {
            for (const GenChannel &c : channels)
                nodes.insert(c.driver, host.relay()->simNode(c.driver));
        });
        QList<PlannedEvent> plan;
        plan.reserve(n * kEventsPerChannel);
        for (int j = 0; j < kEventsPerChannel; ++j) {
            for (const GenChannel &c : channels) {
                const double value = modeValue(c, j);
                plan.append(
                    {nodes.value(c.driver), c.address,
                     c.address + QStringLiteral(">System _ChangedValue ") + valueText(value)});
            }
        }

        int handled = 0;
        qint64 handledAt = 0;
        const int total = int(plan.size());
        // The moment the last event is handled is taken on the signal: a parse of each
        // event beside the channels' own path.
        window.stars->setEmitEveryMessage(true);
        QObject::connect(window.stars, &Stars::anyEvent, window.stars, [&](const AMsg &msg) {
            if (msg.cmdId == CmdChangedValue && ++handled == total)
                handledAt = nowNs();
        });
        RepaintCounter repaints;
        window.body->installEventFilter(&repaints);

        QList<double> elapsedNs;
        QList<double> paintNs;
        int repaintsPerBurst = 0;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            handled = 0;
            repaints.count = 0;
            const qint64 start = nowNs();
            for (int from = 0; from < total; from += kChunk) {
                host.post([&, from] {
                    Relay *relay = host.relay();
                    const int to = qMin(total, from + kChunk);
                    for (int e = from; e < to; ++e)
                        relay->eventFromNode(plan.at(e).node, plan.at(e).address, plan.at(e).line);
                });
            }
            QVERIFY(waitFor([&] { return handled >= total; }, kTimeoutMs));
            const qint64 flushStart = nowNs();
            flushEvents();
            const qint64 flushEnd = nowNs();
            elapsedNs.append(double(handledAt - start + flushEnd - flushStart));
            paintNs.append(double(flushEnd - flushStart));
            repaintsPerBurst = repaints.count;
        }
        window.body->removeEventFilter(&repaints);

        // Every channel holds its last value, that of the last mode, and its row in the
        // model shows it: the current text, and each mode's colour by whether it matches.
        const QList<Def *> &defs = window.body->definitions().defs;
        QCOMPARE(defs.size(), n);
        QCOMPARE(window.table()->rowCount(), n);
        const int last = kEventsPerChannel - 1;
        for (int i = 0; i < n; ++i) {
            const GenChannel &c = channels.at(i);
            QCOMPARE(defs.at(i)->toleranceText(), c.tolerance);
            QCOMPARE(defs.at(i)->currentText(), valueText(modeValue(c, last)));
            QCOMPARE(window.text(i, ChannelTable::CurrentColumn), valueText(modeValue(c, last)));
            for (int k = 0; k < kModes; ++k) {
                const ChannelTable::Colour expected =
                    c.values.at(k) == QLatin1String("NO") ? ChannelTable::Colour::NotUse
                    : k == last                           ? ChannelTable::Colour::Equal
                                                          : ChannelTable::Colour::Different;
                QCOMPARE(int(window.colour(i, ChannelTable::FirstModeColumn + k)), int(expected));
            }
        }
        // The match counts under the capture buttons followed every event: every
        // in-use channel matches the last mode, none matches another (each mode has
        // a number of its own). Their labels are refreshed within a frame.
        for (int k = 0; k < kModes; ++k) {
            int used = 0;
            for (const GenChannel &c : channels)
                used += c.values.at(k) == QLatin1String("NO") ? 0 : 1;
            const QString expected =
                QStringLiteral("%1 / %2").arg(k == last ? used : 0).arg(used);
            auto *label = window.body->findChild<QLabel *>(QStringLiteral("ModeMatch_%1").arg(k));
            QVERIFY(label);
            QVERIFY2(waitFor([&] { return label->text() == expected; }, kTimeoutMs),
                     qPrintable(label->text() + QStringLiteral(" instead of ") + expected));
        }

        // A scroll through the whole grid, a page at a time, as an operator would:
        // each page is painted from the model (both views follow one bar).
        QTableView *modes = window.grid->modeView();
        QScrollBar *bar = modes->verticalScrollBar();
        QVERIFY(n <= 100 || bar->maximum() > 0);
        int pages = 0;
        const qint64 scrollStart = nowNs();
        for (int at = 0;; at = qMin(bar->maximum(), at + bar->pageStep())) {
            bar->setValue(at);
            flushEvents();
            ++pages;
            if (at == bar->maximum())
                break;
        }
        const double scrollMs = double(nowNs() - scrollStart) / 1e6;
        QCOMPARE(window.grid->keyView()->verticalScrollBar()->value(), bar->maximum());
        bar->setValue(0);
        flushEvents();

        // What one cell's paint costs in view: the mode view's cells in view repainted
        // whole, as a page of changed values is.
        const int topRow = modes->rowAt(0);
        int bottomRow = modes->rowAt(modes->viewport()->height() - 1);
        if (bottomRow < 0)
            bottomRow = n - 1;
        QVERIFY(topRow >= 0);
        int columnsInView = 0;
        for (int column = ChannelTable::FirstModeColumn; column < window.table()->columnCount();
             ++column) {
            const int x = modes->columnViewportPosition(column);
            if (!modes->isColumnHidden(column) && x < modes->viewport()->width() &&
                x + modes->columnWidth(column) > 0)
                ++columnsInView;
        }
        QVERIFY(columnsInView > 0);
        const int inView = (bottomRow - topRow + 1) * columnsInView;
        const int rounds = 20;
        const qint64 paintStart = nowNs();
        for (int round = 0; round < rounds; ++round)
            modes->viewport()->repaint();
        const double cellPaintUs = double(nowNs() - paintStart) / 1e3 / (rounds * inView);
        flushEvents();

        const double ns = median(elapsedNs);
        const double perSecond = total / (ns / 1e9);
        const double costUs = ns / 1e3 / total;
        QString extra = QStringLiteral("| %1 events, median of %2 bursts | %3 us per event | "
                                       "%4 ms per burst, %5 ms of it the final repaint | "
                                       "%6 repaints per burst")
                            .arg(total)
                            .arg(elapsedNs.size())
                            .arg(num(costUs))
                            .arg(num(ns / 1e6))
                            .arg(num(median(paintNs) / 1e6))
                            .arg(repaintsPerBurst);
        if (!benchTolerance().isEmpty())
            extra += QStringLiteral(" | tolerance %1 on every channel").arg(benchTolerance());
        if (n == 1000)
            extra += u' ' + targetPart(perSecond >= 10000, QStringLiteral(">= 10000 events/s"));
        report(QStringLiteral("events"), n,
               QStringLiteral("throughput: %1 events/s").arg(num(perSecond)), extra);
        report(QStringLiteral("events"), n,
               QStringLiteral("then scrolling through the grid: %1 ms").arg(num(scrollMs)),
               QStringLiteral("| %1 pages, each painted from the model").arg(pages));
        report(QStringLiteral("events"), n,
               QStringLiteral("one cell's paint in view: %1 us").arg(num(cellPaintUs)),
               QStringLiteral("| %1 mode cells in view, painted %2 times").arg(inView).arg(rounds));
        if (n == 100)
            costAt100 = costUs;
        else if (costAt100 > 0) {
            const double ratio = costUs / costAt100;
            report(QStringLiteral("events"), n,
                   QStringLiteral("per-event cost relative to n=100: %1").arg(num(ratio)),
                   n == 1000 ? targetPart(ratio <= 2, QStringLiteral("<= 2")) : QString());
        }
    }
}

QTEST_MAIN(BenchEvents)
#include "bench_events.moc"
