// Select and capture: the window shown with N channels whose current values were
// read from the simulated devices. Selecting a mode (a click on its select button)
// sets and colours every to-be cell; capturing one (a click on its capture
// button) writes the current values into that mode's cells. Timed from the click
// until the posted layout and repaint work is done; the model is checked after.

#include "benchutil.h"

#include "app/body.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using namespace bench;

namespace {

constexpr int kTimeoutMs = 120000;

int repetitions(int n)
{
    return n <= 100 ? 9 : n <= 1000 ? 5 : 3;
}

double clickMs(QAbstractButton *button)
{
    const qint64 start = nowNs();
    button->click();
    flushEvents();
    return double(nowNs() - start) / 1e6;
}

} // namespace

class BenchSelect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void selectAndCapture();
};

void BenchSelect::selectAndCapture()
{
    for (const int n : sizes()) {
        const QList<GenChannel> channels = generateChannels(n);
        Window window;
        std::unique_ptr<RelayHost> relayHost;
        const QString error = window.openOnRelay(channels, relayHost, kTimeoutMs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const int lastRow = kFirstRow + n;

        // Modes 1 and 2 in turn, so that every click changes every to-be cell.
        QList<double> selectMs;
        int mode = 0;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            mode = 1 + rep % 2;
            selectMs.append(clickMs(window.button(1, kFirstModeColumn + mode)));
        }
        // The devices hold mode 0's values: every to-be cell differs.
        for (int i = 0; i < n; ++i) {
            QCOMPARE(window.text(i, kToBeColumn), channels.at(i).values.at(mode));
            QCOMPARE(int(window.colour(i, kToBeColumn)), int(ChannelTable::Colour::Different));
        }

        // A different mode each time, so that every click changes that mode's cells.
        QList<double> captureMs;
        for (int rep = 0; rep < repetitions(n) && 3 + rep < kModes - 1; ++rep)
            captureMs.append(clickMs(window.button(lastRow, kFirstModeColumn + 3 + rep)));
        for (int i = 0; i < n; ++i) {
            QCOMPARE(window.text(i, kFirstModeColumn + 3), valueText(modeValue(channels.at(i), 0)));
            QCOMPARE(int(window.colour(i, kFirstModeColumn + 3)), int(ChannelTable::Colour::Equal));
        }

        // The Use column's header check box unticks, then ticks, every row.
        auto *useAll = qobject_cast<QCheckBox *>(window.strip(1, ChannelTable::UseColumn));
        QVERIFY(useAll);
        QList<double> tickMs;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            tickMs.append(clickMs(useAll));
            QCOMPARE(window.table()
                         ->index(n - 1, ChannelTable::UseColumn)
                         .data(Qt::CheckStateRole)
                         .toInt(),
                     int(useAll->isChecked() ? Qt::Checked : Qt::Unchecked));
        }

        const double ms = median(selectMs);
        QString extra = QStringLiteral("| median of %1 | capture one mode: %2 ms (median of %3) "
                                       "| tick or untick all: %4 ms (median of %5)")
                            .arg(selectMs.size())
                            .arg(num(median(captureMs)))
                            .arg(captureMs.size())
                            .arg(num(median(tickMs)))
                            .arg(tickMs.size());
        if (n == 1000)
            extra += u' ' + targetPart(ms <= 250, QStringLiteral("select <= 250 ms"));
        report(QStringLiteral("select"), n, QStringLiteral("select a mode: %1 ms").arg(num(ms)),
               extra);
    }
}

QTEST_MAIN(BenchSelect)
#include "bench_select.moc"
