// The Last Change column as an operator sees it: each channel's outcome of the last
// change on its row, in its colour, the same after a restart from the journal, and
// Only Problems showing just the rows that need a look. The devices are scripted
// nodes on the bundled relay.

#include "test_body_fixture.h"

#include <QCheckBox>

using namespace fixture;

namespace {

using Colour = ChannelTable::Colour;

// "ID|Group|Driver|Ch|Target|Zero" rows of the scenarios, and the value each device
// holds at first ("" for a channel that never answers).
struct Scenario
{
    QStringList rows;
    QHash<QString, QString> values;
};

Scenario scenarioOf(const QString &name)
{
    if (name == QLatin1String("verified"))
        return {{"1|A|DevA|1|1|0", "2|A|DevB|1|1|0", "3|A|DevB|2|1|0", "4|A|DevA|3|Not Use|0",
                 "5|A|DevA|4|--|0", "6|A|DevA|5|1|0", "7|A|DevA|6|abc|0", "8|A|DevA|7|1|0",
                 "9|A|DevA|1|1|0"},
                {{"DevA.1", "0"},
                 {"DevB.1", "0.49"},
                 {"DevB.2", "0"},
                 {"DevA.3", "0"},
                 {"DevA.4", "0"},
                 {"DevA.6", "0"},
                 {"DevA.7", "1"}}};
    // The third channel is in the next batch, which the refusal stops.
    return {{"1|A|DevA|1|1|0", "2|A|DevA|2|1|0", "3|B|DevA|3|1|0"},
            {{"DevA.1", "0"}, {"DevA.2", "0"}, {"DevA.3", "0"}}};
}

// The window on a scenario's channels, once it has read every value that is answered.
bool openWindow(Rig &rig, const Scenario &scenario, QHash<QString, StarsPeer *> *devices)
{
    for (const QString &node : {QStringLiteral("DevA"), QStringLiteral("DevB")}) {
        StarsPeer *device = rig.addDevice(node);
        devices->insert(node, device);
        for (auto it = scenario.values.cbegin(); it != scenario.values.cend(); ++it) {
            if (it.key().startsWith(node + u'.'))
                device->setValue(it.key(), it.value());
        }
    }
    if (!QTest::qWaitFor([devices] {
            return devices->value("DevA")->loggedIn && devices->value("DevB")->loggedIn;
        }))
        return false;
    rig.makeBody(rig.writeModes("outcome.csv", modesFileOf(scenario.rows, "Target", "Zero")),
                 {{QStringLiteral("CHANGE_VERIFY_TIMEOUT"), QStringLiteral("1")}});
    return QTest::qWaitFor([&rig, &scenario] {
        for (int r = 0; r < scenario.rows.size(); ++r) {
            const QStringList f = scenario.rows.at(r).split(u'|');
            const QString value = scenario.values.value(f.at(2) + u'.' + f.at(3));
            if (!value.isEmpty() && rig.value(2 + r, ChannelTable::CurrentColumn)->text() != value)
                return false;
        }
        return true;
    });
}

// Each row's Last Change as "text|colour": g for green, r for red, p for plain.
QStringList lastChanges(const Rig &rig)
{
    QStringList shown;
    for (int r = 0; r < rig.channelCount(); ++r) {
        const Cell cell = rig.value(2 + r, ChannelTable::LastChangeColumn);
        const Colour colour = cell.colour();
        const char *letter = colour == Colour::Equal       ? "g"
                             : colour == Colour::Different ? "r"
                             : colour == Colour::Plain     ? "p"
                                                           : "?";
        shown.append(cell.text() + u'|' + QLatin1String(letter));
    }
    return shown;
}

// Runs the scenario's change: the operator selects Target and clicks Mode Change, the
// devices answer as the scenario has them.
bool runChange(Rig &rig, const QString &name, const QHash<QString, StarsPeer *> &devices)
{
    StarsPeer *a = devices.value("DevA");
    StarsPeer *b = devices.value("DevB");
    // DevB's channels stay where they are: not reached, or still busy.
    b->takesSetValues = false;
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn), Qt::LeftButton);
    QSignalSpy changed(rig.grid->table(), &QAbstractItemModel::dataChanged);
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // The start tells the outcomes of all the rows it has looked at as one range:
    // the first batch sent, the rest passed over.
    QList<QPair<int, int>> outcomeRanges;
    for (const QList<QVariant> &args : std::as_const(changed)) {
        const QModelIndex first = args.at(0).toModelIndex();
        const QModelIndex last = args.at(1).toModelIndex();
        if (first.column() <= ChannelTable::LastChangeColumn &&
            last.column() >= ChannelTable::LastChangeColumn)
            outcomeRanges.append({first.row(), last.row()});
    }
    const QList<QPair<int, int>> oneRange = {{0, name == QLatin1String("verified") ? 8 : 1}};
    if (outcomeRanges != oneRange) {
        qWarning() << "outcomes told as" << outcomeRanges;
        return false;
    }
    if (name == QLatin1String("verified")) {
        if (!QTest::qWaitFor([&] {
                return a->commands("SetValue").size() == 1 && b->commands("SetValue").size() == 2;
            }))
            return false;
        a->sendEvent("DevA.1", "ChangedIsBusy 0");
        b->sendEvent("DevB.1", "ChangedIsBusy 0");
        b->sendEvent("DevB.2", "ChangedIsBusy 1");
    } else if (name == QLatin1String("refused")) {
        if (!QTest::qWaitFor([&] { return a->commands("SetValue").size() == 2; }))
            return false;
        a->send("DevA.1>kLindo @SetValue Er: out of range");
        a->sendEvent("DevA.2", "ChangedIsBusy 0");
    } else if (name == QLatin1String("stopped")) {
        // The stop is asked for while the first batch waits: it ends once both report.
        if (!QTest::qWaitFor([&] { return a->commands("SetValue").size() == 2; }))
            return false;
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        a->sendEvent("DevA.2", "ChangedIsBusy 0");
        a->sendEvent("DevA.1", "ChangedIsBusy 0");
    } else {
        // Abandoned: one report came, the other never does.
        if (!QTest::qWaitFor([&] { return a->commands("SetValue").size() == 2; }))
            return false;
        QSignalSpy events(rig.stars, &Stars::anyEvent);
        a->sendEvent("DevA.2", "ChangedIsBusy 0");
        if (!events.wait(5000))
            return false;
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
        QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    }
    return QTest::qWaitFor([&rig] { return rig.body->currentChangeState() == Body::Idle; }, 10000);
}

} // namespace

class TestLastChange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomeOnEachRow_data();
    void outcomeOnEachRow();
    void onlyProblems();
};

void TestLastChange::outcomeOnEachRow_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("shown");
    // After a restart: what the journal holds of the change. It keeps no reason for a
    // channel passed over, except what its check after the change says.
    QTest::addColumn<QStringList>("restarted");

    QTest::newRow("verified, and every reason to pass over")
        << "verified"
        << QStringList{"reached|g",      "not reached (0.49)|r", "busy|p",
                       "Not Use|p",      "left alone|p",         "not read yet|p",
                       "not a number|p", "already there|g",      "listed twice, sent once|p"}
        << QStringList{"reached|g", "not reached (0.49)|r", "busy|p", "|p",
                       "|p",        "not read yet|p",       "|p",     "already there|g",
                       "reached|g"};
    QTest::newRow("refused") << "refused" << QStringList{"refused: out of range|r", "sent|p", "|p"}
                             << QStringList{"refused: out of range|r", "sent|p", "|p"};
    QTest::newRow("stopped after the first batch")
        << "stopped" << QStringList{"sent|p", "sent|p", "|p"}
        << QStringList{"sent|p", "sent|p", "|p"};
    QTest::newRow("abandoned while waiting") << "abandoned" << QStringList{"busy|p", "sent|p", "|p"}
                                             << QStringList{"busy|p", "sent|p", "|p"};
}

void TestLastChange::outcomeOnEachRow()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, restarted);

    const Scenario s = scenarioOf(scenario);
    Rig rig;
    QHash<QString, StarsPeer *> devices;
    QVERIFY(openWindow(rig, s, &devices));
    QStringList empty;
    for (int r = 0; r < s.rows.size(); ++r)
        empty.append(QStringLiteral("|p"));
    QCOMPARE(lastChanges(rig), empty);

    QVERIFY(runChange(rig, scenario, devices));
    QTRY_COMPARE(lastChanges(rig), shown);
    // The column is a fixed text: no editor opens on it.
    QVERIFY(!rig.value(2, ChannelTable::LastChangeColumn).edit());

    // A new window on the same file and journal.
    rig.body.reset();
    rig.makeBody(rig.path("outcome.csv"),
                 {{QStringLiteral("CHANGE_VERIFY_TIMEOUT"), QStringLiteral("1")}});
    QTRY_COMPARE(lastChanges(rig), restarted);

    // Another file of the same channels: the journal's change is not its.
    rig.body.reset();
    QFile::copy(rig.path("outcome.csv"), rig.path("other.csv"));
    rig.makeBody(rig.path("other.csv"),
                 {{QStringLiteral("CHANGE_VERIFY_TIMEOUT"), QStringLiteral("1")}});
    QTRY_COMPARE(rig.channelCount(), int(s.rows.size()));
    QCOMPARE(lastChanges(rig), empty);
}

// Only Problems ticked before the change: the problem rows appear when the change
// ends, in both views, and a to-be value typed through them lands on its channel.
void TestLastChange::onlyProblems()
{
    const Scenario s = scenarioOf("verified");
    Rig rig;
    QHash<QString, StarsPeer *> devices;
    QVERIFY(openWindow(rig, s, &devices));
    rig.body->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.body.get()));
    auto *box = rig.body->findChild<QCheckBox *>(QStringLiteral("OnlyProblems_"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Only Problems"));
    GridView *grid = rig.grid;
    QTableView *keys = grid->keyView();
    QTableView *modes = grid->modeView();
    const int allRowsHeight = modes->maximumHeight();

    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->isChecked());
    QAbstractItemModel *shown = grid->shownModel();
    QVERIFY(shown != grid->table());
    QCOMPARE(modes->model(), shown);
    QCOMPARE(keys->model(), shown);
    // Nothing has gone wrong before a change.
    QCOMPARE(shown->rowCount(), 0);

    QVERIFY(runChange(rig, "verified", devices));
    // Not reached and busy; the rest went as asked or was passed over.
    QTRY_COMPARE(shown->rowCount(), 2);
    QStringList ids;
    for (int r = 0; r < shown->rowCount(); ++r)
        ids.append(shown->index(r, ChannelTable::IdColumn).data().toString());
    QCOMPARE(ids, QStringList({"2", "3"}));
    QCOMPARE(shown->index(1, ChannelTable::LastChangeColumn).data().toString(),
             QStringLiteral("busy"));
    // The footer follows the last row shown.
    QTRY_VERIFY(modes->maximumHeight() < allRowsHeight);
    QCOMPARE(keys->maximumHeight(), modes->maximumHeight());
    // A row shown has its cells on screen, a row hidden none.
    const QModelIndex busyToBe = grid->table()->index(2, ChannelTable::ToBeColumn);
    QTRY_VERIFY(!grid->cellRect(busyToBe).isEmpty());
    QVERIFY(!grid->cellRect(grid->table()->index(1, ChannelTable::ToBeColumn)).isEmpty());
    QVERIFY(grid->cellRect(grid->table()->index(0, ChannelTable::ToBeColumn)).isEmpty());
    QVERIFY(keys->isColumnHidden(ChannelTable::FirstModeColumn));
    QVERIFY(!modes->isColumnHidden(ChannelTable::FirstModeColumn));
    QVERIFY(modes->isColumnHidden(ChannelTable::LastChangeColumn));

    // The operator clicks the second row's to-be cell and types a value.
    const QModelIndex cell = shown->index(1, ChannelTable::ToBeColumn);
    QTest::mouseClick(keys->viewport(), Qt::LeftButton, {}, keys->visualRect(cell).center());
    QLineEdit *edit = nullptr;
    QTRY_VERIFY((edit = keys->viewport()->findChild<QLineEdit *>()) && edit->isVisible());
    typeInto(edit, QStringLiteral("7"));
    QTRY_COMPARE(rig.value(4, ChannelTable::ToBeColumn)->text(), QStringLiteral("7"));
    QCOMPARE(rig.value(3, ChannelTable::ToBeColumn)->text(), QStringLiteral("1"));
    QCOMPARE(rig.value(2, ChannelTable::ToBeColumn)->text(), QStringLiteral("1"));

    // The header's tick reaches only the rows shown: the problems, to be tried again.
    auto *useAll = rig.body->findChild<QCheckBox *>(QStringLiteral("UseAll_"));
    QVERIFY(useAll && useAll->isChecked());
    QTest::mouseClick(useAll, Qt::LeftButton);
    QVERIFY(!useAll->isChecked());
    for (int r = 0; r < grid->table()->rowCount(); ++r) {
        const QModelIndex use = grid->table()->index(r, ChannelTable::UseColumn);
        QCOMPARE(use.data(Qt::CheckStateRole).toInt(),
                 int(r == 1 || r == 2 ? Qt::Unchecked : Qt::Checked));
    }
    // It tells of the rows shown: none of them ticked, though the others are.
    QTRY_COMPARE(useAll->checkState(), Qt::Unchecked);

    QTest::mouseClick(box, Qt::LeftButton);
    QTRY_COMPARE(useAll->checkState(), Qt::PartiallyChecked);
    QCOMPARE(grid->shownModel(), grid->table());
    QCOMPARE(modes->model(), grid->table());
    QCOMPARE(keys->model()->rowCount(), int(s.rows.size()));
    QVERIFY(keys->isColumnHidden(ChannelTable::FirstModeColumn));
    QVERIFY(modes->isColumnHidden(ChannelTable::ToBeColumn));
    QTRY_COMPARE(modes->maximumHeight(), allRowsHeight);
}

QTEST_MAIN(TestLastChange)
#include "test_lastchange.moc"
