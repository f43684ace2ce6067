// Load: a mode file of N channels, from the load dialog's choice of the file to the
// grid shown (the file read, the channels made, the strips and the views laid out and
// painted), in a shown window without Stars. Baseline: the same file read whole and
// split into lines and fields, held in a plain QAbstractTableModel (texts and a
// background per cell) and shown by a bare QTableView where the window's grid is.

#include "benchutil.h"

#include "app/body.h"
#include "modes/gridview.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFile>
#include <QGridLayout>
#include <QTableView>
#include <QTest>

using namespace bench;

namespace {

constexpr int kColumns = kFirstModeColumn + kModes;

int repetitions(int n)
{
    return n <= 100 ? 9 : n <= 1000 ? 5 : 3;
}

// Texts and a background per cell, and nothing else.
class BareTable : public QAbstractTableModel
{
public:
    struct Cell
    {
        QString text;
        QColor background;
    };

    explicit BareTable(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QColor label(240, 240, 224);
        const QColor value(240, 240, 240);
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString &line : lines) {
            if (line.isEmpty())
                continue;
            const QStringList fields = line.split(u',');
            QList<Cell> row;
            for (int column = 0; column < kColumns; ++column)
                row.append({fields.value(column), column < kCurrentColumn ? label : value});
            rows.append(row);
        }
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : kColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Cell &cell = rows.at(index.row()).at(index.column());
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return cell.text;
        if (role == Qt::BackgroundRole)
            return cell.background;
        return QVariant();
    }

private:
    QList<QList<Cell>> rows;
};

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
        // The load dialog is made before anything is timed.
        window.load(empty);
        flushEvents();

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
            QCOMPARE(window.table()->rowCount(), n);
            QCOMPARE(window.table()->columnCount(), kColumns);
            QVERIFY(window.grid->isVisible());
            QCOMPARE(window.text(n - 1, kFirstModeColumn), channels.last().values.at(0));
            QVERIFY(window.button(kFirstRow + n, kFirstModeColumn + kModes - 1));

            const qint64 clearStart = nowNs();
            window.load(empty);
            flushEvents();
            clearNs.append(double(nowNs() - clearStart));
            QCOMPARE(window.table()->rowCount(), 0);

            // The bare table where the window's grid is.
            auto *place = qobject_cast<QGridLayout *>(window.grid->parentWidget()->layout());
            QVERIFY(place);
            window.grid->hide();
            const qint64 bareStart = nowNs();
            auto *model = new BareTable(file);
            auto *view = new QTableView;
            view->setModel(model);
            model->setParent(view);
            place->addWidget(view, 0, 0);
            flushEvents();
            bareNs.append(double(nowNs() - bareStart));
            QVERIFY(view->isVisible());
            QVERIFY(model->rowCount() > n);
            delete view;
            window.grid->show();
            flushEvents();
        }

        const double ms = median(loadNs) / 1e6;
        const double bareMs = median(bareNs) / 1e6;
        const double ratio = ms / bareMs;
        QString extra = QStringLiteral("| %1 cells, median of %2 | baseline (bare table view) %3 ms")
                            .arg(kColumns * n)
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
