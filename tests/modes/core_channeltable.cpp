// The channel table without a window: a Stars client on a loopback server feeds the
// channels, and the table tells its views once per read what changed; the colour,
// in-use and stale roles follow the matching rule. Linked with the model library
// only: neither QtWidgets nor QtGui.

#include "modes/channeltable.h"
#include "modes/def.h"
#include "modes/defs.h"
#include "stars/starsclient.h"
#include "tests/support/starsserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kNode = QStringLiteral("qv");
using Colour = ChannelTable::Colour;

// A dataChanged as rows top..bottom, columns first..last.
struct Span
{
    int top;
    int bottom;
    int first;
    int last;
    bool operator==(const Span &o) const
    {
        return top == o.top && bottom == o.bottom && first == o.first && last == o.last;
    }
};

QList<Span> spansOf(const QSignalSpy &spy)
{
    QList<Span> spans;
    for (const QList<QVariant> &args : spy) {
        const auto from = args.at(0).value<QModelIndex>();
        const auto to = args.at(1).value<QModelIndex>();
        spans.append({from.row(), to.row(), from.column(), to.column()});
    }
    return spans;
}

QString describe(const QList<Span> &spans)
{
    QStringList parts;
    for (const Span &s : spans)
        parts.append(QStringLiteral("rows %1-%2 columns %3-%4")
                         .arg(s.top)
                         .arg(s.bottom)
                         .arg(s.first)
                         .arg(s.last));
    return parts.join(QStringLiteral("; "));
}

Colour colourAt(const ChannelTable &table, int row, int column)
{
    return Colour(table.index(row, column).data(ChannelTable::ColourRole).toInt());
}

} // namespace

class TestChannelTableCore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void oneDataChangedPerRead();
    void rolesFollowTheMatchingRule_data();
    void rolesFollowTheMatchingRule();
    void staleUntilTheNextValue();

private:
    void addChannel(const QString &ch, const QStringList &modeTexts);

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<StarsServer> server;
    std::unique_ptr<StarsClient> client;
    std::unique_ptr<Defs> defs;
};

void TestChannelTableCore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    server = std::make_unique<StarsServer>();
    server->takeEach("7\n", kNode);
    QVERIFY(server->server.isListening());
    client = std::make_unique<StarsClient>();
    client->setHost(QStringLiteral("127.0.0.1"));
    client->setPort(server->server.serverPort());
    client->setName(kNode);
    const QString keyFile = dir->filePath(QStringLiteral("key"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("k0\n");
    file.close();
    client->setKeyFile(keyFile);
    defs = std::make_unique<Defs>();
    defs->setStars(client.get());
    QSignalSpy ready(client.get(), &StarsClient::starsIsReady);
    client->connectToStars();
    QVERIFY(ready.wait(StarsServer::kWait));
}

void TestChannelTableCore::cleanup()
{
    defs.reset();
    client.reset();
    server.reset();
    dir.reset();
}

void TestChannelTableCore::addChannel(const QString &ch, const QStringList &modeTexts)
{
    auto *def = new Def(client.get(), QString::number(defs->defs.size() + 1),
                        QStringLiteral("n") + ch, QStringLiteral("G"), QStringLiteral("Dev"), ch);
    for (const QString &text : modeTexts)
        def->addModeVal(text);
    defs->defs.append(def);
    defs->addToNode(def);
}

// Six events for rows 0, 2 and 3 in one read (row 0 three times, a busy report among
// them) are told as one span per run of adjacent rows, each over the columns that
// changed; an event read on its own afterwards is told on its own.
void TestChannelTableCore::oneDataChangedPerRead()
{
    for (const char *ch : {"a", "b", "c", "d", "e"})
        addChannel(QString::fromLatin1(ch), {QStringLiteral("1"), QStringLiteral("2")});
    defs->showInTable(2);
    ChannelTable &table = defs->table;
    QCOMPARE(table.rowCount(), 5);
    QSignalSpy changes(&table, &ChannelTable::dataChanged);

    server->sendWhole("Dev.a>qv _ChangedValue 1\n"
                      "Dev.c>qv _ChangedIsBusy 1\n"
                      "Dev.a>qv _ChangedValue 2\n"
                      "Dev.d>qv _ChangedValue 7\n"
                      "Dev.a>qv _ChangedIsBusy 1\n"
                      "Dev.a>qv _ChangedValue 3\n");
    QTRY_COMPARE_WITH_TIMEOUT(defs->defs.at(0)->valueReads, 3, StarsServer::kWait);
    QCOMPARE(defs->defs.at(3)->currentText(), QStringLiteral("7"));
    QVERIFY(defs->defs.at(2)->isBusy());
    const int lastColumn = ChannelTable::FirstModeColumn + 1;
    const QList<Span> expected = {{0, 0, ChannelTable::CurrentColumn, lastColumn},
                                  {2, 3, ChannelTable::CurrentColumn, lastColumn}};
    QVERIFY2(spansOf(changes) == expected, qPrintable(describe(spansOf(changes))));
    QCOMPARE(table.index(0, ChannelTable::CurrentColumn).data().toString(), QStringLiteral("3"));
    QVERIFY(table.index(0, ChannelTable::CurrentColumn).data(ChannelTable::BusyRole).toBool());

    // Nothing changes with a report that says what the cell shows already.
    changes.clear();
    server->sendWhole("Dev.c>qv _ChangedIsBusy 1\nDev.e>qv _ChangedIsBusy 1\n");
    QTRY_VERIFY_WITH_TIMEOUT(defs->defs.at(4)->isBusy(), StarsServer::kWait);
    QVERIFY2(spansOf(changes) ==
                 QList<Span>({{4, 4, ChannelTable::CurrentColumn, ChannelTable::CurrentColumn}}),
             qPrintable(describe(spansOf(changes))));
}

void TestChannelTableCore::rolesFollowTheMatchingRule_data()
{
    QTest::addColumn<QString>("modeText");
    // Null: the channel has not been read.
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("modeColour");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<int>("currentColour");
    QTest::addColumn<QString>("shown");

    const auto row = [](const char *name, const char *mode, const char *current, Colour colour,
                        bool inUse, Colour currentColour, const char *shown) {
        QTest::newRow(name) << QString::fromUtf8(mode)
                            << (current ? QString::fromUtf8(current) : QString()) << int(colour)
                            << inUse << int(currentColour) << QString::fromUtf8(shown);
    };
    row("equal", "5", "5", Colour::Equal, true, Colour::Plain, "5");
    row("equal, written otherwise", "5", "5.000", Colour::Equal, true, Colour::Plain, "5");
    row("different", "5", "4.5", Colour::Different, true, Colour::Plain, "5");
    row("current not a number", "5", "abc", Colour::Different, true, Colour::NotNumber, "5");
    row("mode not a number, read", "abc", "5", Colour::Different, true, Colour::Plain, "abc");
    row("not a number, both", "abc", "abc", Colour::Different, true, Colour::NotNumber, "abc");
    row("not read", "5", nullptr, Colour::Plain, true, Colour::NotNumber, "5");
    row("not read, not a number", "abc", nullptr, Colour::NotNumber, true, Colour::NotNumber,
        "abc");
    row("Not Use", "Not Use", "5", Colour::NotUse, false, Colour::Plain, "Not Use");
    row("NO", "NO", "5", Colour::NotUse, false, Colour::Plain, "Not Use");
    row("Not Use, not read", "NO", nullptr, Colour::NotUse, false, Colour::NotNumber, "Not Use");
    row("current Not Use", "5", "NO", Colour::Different, true, Colour::NotUse, "5");
}

// A channel with one mode value, read or not, through the table's roles: the mode
// cell's and the current cell's colours, whether the mode cell is in use, its text.
void TestChannelTableCore::rolesFollowTheMatchingRule()
{
    QFETCH(QString, modeText);
    QFETCH(QString, current);
    QFETCH(int, modeColour);
    QFETCH(bool, inUse);
    QFETCH(int, currentColour);
    QFETCH(QString, shown);
    addChannel(QStringLiteral("a"), {modeText});
    defs->showInTable(1);
    const ChannelTable &table = defs->table;
    if (!current.isNull()) {
        server->sendWhole("Dev.a>qv _ChangedValue " + current.toUtf8() + '\n');
        QTRY_COMPARE_WITH_TIMEOUT(defs->defs.at(0)->valueReads, 1, StarsServer::kWait);
    }
    const QModelIndex mode = table.index(0, ChannelTable::FirstModeColumn);
    QCOMPARE(int(colourAt(table, 0, ChannelTable::FirstModeColumn)), modeColour);
    QCOMPARE(mode.data(ChannelTable::InUseRole).toBool(), inUse);
    QCOMPARE(mode.data().toString(), shown);
    QCOMPARE(int(colourAt(table, 0, ChannelTable::CurrentColumn)), currentColour);
    QCOMPARE(table.index(0, ChannelTable::CurrentColumn).data(ChannelTable::InUseRole).toBool(),
             current != QStringLiteral("NO"));
    // The to-be cell takes the mode's value as a selected value, coloured by the same rule.
    defs->selectedMode(0);
    const Colour toBe = colourAt(table, 0, ChannelTable::ToBeColumn);
    QCOMPARE(table.index(0, ChannelTable::ToBeColumn).data().toString(), shown);
    QCOMPARE(table.index(0, ChannelTable::ToBeColumn).data(ChannelTable::InUseRole).toBool(),
             inUse);
    if (!inUse)
        QCOMPARE(toBe, Colour::NotUse);
    else if (modeColour == int(Colour::Equal))
        QCOMPARE(toBe, Colour::Equal);
    else
        QCOMPARE(toBe, Colour::Different); // compared, whether read or not
    QVERIFY(!table.index(0, ChannelTable::CurrentColumn).data(ChannelTable::StaleRole).toBool());
}

// A value read before the connection was lost (the window marks it so) is stale on
// the current cell only, until the channel's next value; the views are told both times.
void TestChannelTableCore::staleUntilTheNextValue()
{
    addChannel(QStringLiteral("a"), {QStringLiteral("5")});
    defs->showInTable(1);
    ChannelTable &table = defs->table;
    Def *def = defs->defs.at(0);
    server->sendWhole("Dev.a>qv _ChangedValue 5\nDev.a>qv _ChangedIsBusy 1\n");
    QTRY_VERIFY_WITH_TIMEOUT(def->isBusy(), StarsServer::kWait);
    const QModelIndex currentCell = table.index(0, ChannelTable::CurrentColumn);
    QVERIFY(!currentCell.data(ChannelTable::StaleRole).toBool());
    QCOMPARE(colourAt(table, 0, ChannelTable::CurrentColumn), Colour::HiLight);

    QSignalSpy changes(&table, &ChannelTable::dataChanged);
    def->dropBusy();
    def->markStale();
    QVERIFY(currentCell.data(ChannelTable::StaleRole).toBool());
    QVERIFY(!currentCell.data(ChannelTable::BusyRole).toBool());
    QVERIFY2(spansOf(changes) ==
                 QList<Span>({{0, 0, ChannelTable::CurrentColumn, ChannelTable::CurrentColumn},
                              {0, 0, ChannelTable::CurrentColumn, ChannelTable::CurrentColumn}}),
             qPrintable(describe(spansOf(changes))));
    for (int column : {int(ChannelTable::ToBeColumn), int(ChannelTable::FirstModeColumn)})
        QVERIFY(!table.index(0, column).data(ChannelTable::StaleRole).toBool());
    // Still the last value read, and still coloured by it.
    QCOMPARE(currentCell.data().toString(), QStringLiteral("5"));
    QCOMPARE(colourAt(table, 0, ChannelTable::CurrentColumn), Colour::Plain);
    QCOMPARE(colourAt(table, 0, ChannelTable::FirstModeColumn), Colour::Equal);

    changes.clear();
    server->sendWhole("Dev.a>qv _ChangedValue 6\n");
    QTRY_COMPARE_WITH_TIMEOUT(def->valueReads, 2, StarsServer::kWait);
    QVERIFY(!currentCell.data(ChannelTable::StaleRole).toBool());
    QCOMPARE(colourAt(table, 0, ChannelTable::FirstModeColumn), Colour::Different);
    QCOMPARE(changes.count(), 1);
}

QTEST_GUILESS_MAIN(TestChannelTableCore)
#include "core_channeltable.moc"
