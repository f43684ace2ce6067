// Load: a mode file of N channels, from Body::loadModesFile to the grid shown
// (deferred shows, layout and repaint done), in a shown window without Stars.
// Baseline: the same number of bare QLineEdits and QLabels, each with one style
// sheet and its text, created and shown in the same grid of the same window, out
// of sight first and then shown, as the window fills its grid (widgets added
// one by one to a shown grid lay it out anew each: time in the square of them).

#include "benchutil.h"

#include "app/body.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace bench;

namespace {

constexpr int kLabelsPerRow = 5;
constexpr int kCellsPerRow = 2 + kModes;
constexpr int kHeaderLabels = 7;

int repetitions(int n)
{
    return n <= 100 ? 9 : n <= 1000 ? 5 : 3;
}

// The widgets of the real grid, bare: labels where it has labels and buttons,
// line edits where it has value cells.
QList<QWidget *> addBareGrid(QGridLayout *grid, const QList<GenChannel> &channels)
{
    const QString labelStyle = QStringLiteral("background-color: rgb(240, 240, 224);");
    const QString cellStyle = QStringLiteral("background-color: rgb(240, 240, 240);");
    QList<QWidget *> widgets;
    const auto label = [&](const QString &text, int row, int column) {
        auto *w = new QLabel(text);
        w->setStyleSheet(labelStyle);
        grid->addWidget(w, row, column);
        widgets.append(w);
    };
    const auto cell = [&](const QString &text, int row, int column) {
        auto *w = new QLineEdit(text);
        w->setStyleSheet(cellStyle);
        grid->addWidget(w, row, column);
        widgets.append(w);
    };
    const int last = kFirstRow + int(channels.size());
    for (int k = 0; k < kModes; ++k)
        label(QStringLiteral("Mode %1").arg(k + 1), 0, kFirstModeColumn + k);
    for (int row : {1, last}) {
        for (int t = 0; t < kHeaderLabels; ++t)
            label(QStringLiteral("Header%1").arg(t), row, t);
        for (int k = 0; k < kModes; ++k)
            label(QStringLiteral("Mode%1").arg(k), row, kFirstModeColumn + k);
    }
    for (int k = 0; k < kModes; ++k)
        label(QStringLiteral("%1 / %2").arg(k).arg(channels.size()), last + 1,
              kFirstModeColumn + k);
    for (int i = 0; i < channels.size(); ++i) {
        const GenChannel &c = channels.at(i);
        const int row = kFirstRow + i;
        const QStringList texts = {c.id, c.name, c.group, c.driver, c.ch};
        for (int t = 0; t < kLabelsPerRow; ++t)
            label(texts.at(t), row, t);
        cell(QStringLiteral("--"), row, kCurrentColumn);
        cell(QStringLiteral("--"), row, kToBeColumn);
        for (int k = 0; k < kModes; ++k)
            cell(c.values.at(k), row, kFirstModeColumn + k);
    }
    return widgets;
}

} // namespace

class BenchLoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void load();
};

void BenchLoad::load()
{
    for (const int n : sizes()) {
        const QList<GenChannel> channels = generateChannels(n);
        Window window;
        const QString empty = window.writeFile(QStringLiteral("empty.csv"), QByteArray());
        const QString file =
            window.writeFile(QStringLiteral("modes.csv"), modesFileBytes(channels));
        window.open(empty);
        // The mode titles, select and capture buttons, the match counts under them.
        const int widgets = (kLabelsPerRow + kCellsPerRow) * n + 4 * kModes + 2 * kHeaderLabels;

        QList<double> loadNs;
        QList<double> bareNs;
        QList<double> clearNs;
        for (int rep = 0; rep < repetitions(n); ++rep) {
            window.load(empty);
            flushEvents();
            const qint64 start = nowNs();
            window.load(file);
            flushEvents();
            loadNs.append(double(nowNs() - start));
            QCOMPARE(window.grid->count(), widgets);
            QVERIFY(window.cell(kFirstRow + n - 1, kFirstModeColumn)->isVisible());

            const qint64 clearStart = nowNs();
            window.load(empty);
            flushEvents();
            clearNs.append(double(nowNs() - clearStart));
            // The same widgets in a plain grid layout where the window's grid is,
            // filled out of sight and then shown, as the window fills its grid.
            QWidget *contents = window.grid->parentWidget();
            auto *contentsLayout = qobject_cast<QGridLayout *>(contents->layout());
            QVERIFY(contentsLayout);
            window.grid->hide();
            auto *host = new QWidget;
            auto *plain = new QGridLayout(host);
            plain->setSpacing(1);
            plain->setContentsMargins(0, 0, 0, 0);
            const qint64 bareStart = nowNs();
            contents->hide();
            contentsLayout->addWidget(host, 0, 0);
            const QList<QWidget *> bare = addBareGrid(plain, channels);
            contents->show();
            flushEvents();
            bareNs.append(double(nowNs() - bareStart));
            QCOMPARE(plain->count(), widgets);
            QVERIFY(bare.last()->isVisible());
            delete host;
            window.grid->show();
            flushEvents();
        }

        const double ms = median(loadNs) / 1e6;
        const double bareMs = median(bareNs) / 1e6;
        const double ratio = ms / bareMs;
        QString extra = QStringLiteral("| %1 widgets, median of %2 | baseline (bare widgets) %3 ms")
                            .arg(widgets)
                            .arg(loadNs.size())
                            .arg(num(bareMs));
        extra += QStringLiteral(" | ratio %1").arg(num(ratio));
        extra += QStringLiteral(" | then loading another file, the old grid goes in %1 ms")
                     .arg(num(median(clearNs) / 1e6));
        if (n == 1000)
            extra += u' ' + targetPart(ratio <= 1.3, QStringLiteral("ratio <= 1.3"));
        report(QStringLiteral("load"), n, QStringLiteral("load to grid shown: %1 ms").arg(num(ms)),
               extra);
    }
}

QTEST_MAIN(BenchLoad)
#include "bench_load.moc"
