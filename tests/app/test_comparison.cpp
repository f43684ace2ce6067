// The comparison without a window: the matching rule with and without a tolerance,
// the rows of every kind with their Δ, the counts and the summary texts, the modes of
// two files matched by name, and the other file read by the session with the bounds
// of a load while the loaded channels stay as they are.

#include "app/comparison.h"
#include "app/config.h"
#include "app/session.h"
#include "stars/starsclient.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "address=value", "NO" for a channel not in use; "address=value~t" with tolerance t.
QList<CompareChannel> sideOf(const QStringList &items)
{
    // Items keep their order and an address may come twice; rows() relies on both.
    QList<CompareChannel> side;
    for (const QString &item : items) {
        const QString address = item.section(u'=', 0, 0);
        // All after the first "=" is the value, so a value may itself hold an "=", and an item
        // without one gets an empty value.
        QString value = item.section(u'=', 1);
        double tolerance = kNoTolerance;
        // The tolerance has to come off before the value is used: "0.4999~0.001" gives the value
        // "0.4999" and the tolerance 0.001. Left on, the text would no longer read as a number.
        if (value.contains(u'~')) {
            tolerance = value.section(u'~', 1).toDouble();
            value = value.section(u'~', 0, 0);
        }
        side.append({address, value, isInUseValue(value), tolerance});
    }
    return side;
}

// "address kind [Δ]" per row.
QStringList rowsOf(const Comparison &comparison)
{
    // Indexed by row.kind, so the order must follow the enumerators; a kind added or moved there
    // has to be added or moved here, or rows get the wrong word or a read past the end.
    static const char *const kinds[] = {"match", "differ", "onlyA", "onlyB", "notInUse"};
    QStringList out;
    for (const ComparisonRow &row : comparison.rows) {
        QString line = row.address + u' ' + QLatin1String(kinds[row.kind]);
        // A row without a delta ends after its kind, as "A differ" does for Open against Open. A
        // delta of zero is still a delta and gives "S.H match 0".
        if (row.delta)
            line += u' ' + deltaText(*row.delta);
        out.append(line);
    }
    return out;
}

// A short write counts as a failure. The file is closed as the function returns, so the bytes are
// out of the buffer before a test reads them.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs each private slot as a test and calls the function with _data first, whose rows
// then feed the slot of the same name. The class has no fields, so nothing passes from one test to
// the next through it.
class TestComparison : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesMatch_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("tolerance"); // < 0: none
        QTest::addColumn<bool>("match");

        // The texts differ but the numbers are equal, which is a match even without a tolerance.
        QTest::newRow("equal") << "1.0"
                               << "1" << -1.0 << true;
        QTest::newRow("near, no tolerance") << "0.4999"
                                            << "0.5" << -1.0 << false;
        // The difference is 0.0001: inside 0.001 here, outside 0.00001 in the next row.
        QTest::newRow("near, within tolerance") << "0.4999"
                                                << "0.5" << 0.001 << true;
        QTest::newRow("near, beyond tolerance") << "0.4999"
                                                << "0.5" << 0.00001 << false;
        // The bound itself still matches. 1, 1.5 and 0.5 are exact in binary, so rounding does not
        // decide this row.
        QTest::newRow("at the tolerance") << "1"
                                          << "1.5" << 0.5 << true;
        // Equal text is not enough: without a number on both sides there is no match, whatever the
        // tolerance.
        QTest::newRow("same text, no number") << "Open"
                                              << "Open" << -1.0 << false;
        QTest::newRow("same text, no number, tolerance") << "Open"
                                                         << "Open" << 1.0 << false;
        QTest::newRow("never read") << "--"
                                    << "0" << 1.0 << false;
        // Qt reads "inf" as a number, and inf minus inf is NaN, so infinite values need a rule of
        // their own: no match.
        QTest::newRow("infinite") << "inf"
                                  << "inf" << 1.0 << false;
    }
    void valuesMatch()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, tolerance);
        QFETCH(bool, match);
        QCOMPARE(withinTolerance(a, b, tolerance), match);
        // The rule must not depend on which side comes first.
        QCOMPARE(withinTolerance(b, a, tolerance), match);
    }

    void rows_data()
    {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("counts"); // compared, matching, differing
        // Address of the row with the largest difference, empty where no differing row has a
        // delta.
        QTest::addColumn<QString>("largest");

        // Deltas are the second side minus the first: 1.2 - 0.5 = 0.7 and 2 - 2.5 = -0.5.
        QTest::newRow("matching and differing")
            << QStringList{"S.W=0.5", "S.H=1", "M.P=2.5"}
            << QStringList{"S.W=1.2", "S.H=1.0", "M.P=2"}
            << QStringList{"S.W differ 0.7", "S.H match 0", "M.P differ -0.5"}
            << QList<int>{3, 1, 2} << "S.W";
        QTest::newRow("without a tolerance")
            << QStringList{"S.W=0.4999"} << QStringList{"S.W=0.5"}
            << QStringList{"S.W differ 0.0001"} << QList<int>{1, 0, 1} << "S.W";
        // The tolerance is given on the first side alone and is enough. The matching row keeps its
        // delta of 0.0001 but is not a candidate for the largest.
        QTest::newRow("with a tolerance, the first side's")
            << QStringList{"S.W=0.4999~0.001"} << QStringList{"S.W=0.5"}
            << QStringList{"S.W match 0.0001"} << QList<int>{1, 1, 0} << "";
        // Rows follow the first side, then come those found in the second alone. A channel missing
        // on one side counts as compared and differing, so 3 are compared and 2 differ, yet it has
        // no delta to be the largest.
        QTest::newRow("only in one")
            << QStringList{"A=1", "B=2"} << QStringList{"B=2", "C=3"}
            << QStringList{"A onlyA", "B match 0", "C onlyB"} << QList<int>{3, 1, 2} << "";
        QTest::newRow("not numbers")
            << QStringList{"A=Open", "B=--"} << QStringList{"A=Open", "B=4"}
            << QStringList{"A differ", "B differ"} << QList<int>{2, 0, 2} << "";
        // Not in use on either side goes before every other kind, even for C and D, which exist on
        // one side alone. Such rows are listed but enter none of the counts.
        QTest::newRow("not in use is not compared")
            << QStringList{"A=NO", "B=1", "C=Not Use"} << QStringList{"A=5", "B=NO", "D=NO"}
            << QStringList{"A notInUse", "B notInUse", "C notInUse", "D notInUse"}
            << QList<int>{0, 0, 0} << "";
        // The first row of an address is the one compared against.
        QTest::newRow("an address twice")
            << QStringList{"A=1", "A=2"} << QStringList{"A=2", "A=1"}
            << QStringList{"A differ 1", "A match 0"} << QList<int>{2, 1, 1} << "A";
    }
    void rows()
    {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, counts);
        QFETCH(QString, largest);
        const Comparison comparison = compareChannels(sideOf(a), sideOf(b));
        QCOMPARE(rowsOf(comparison), rows);
        // The outer parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{comparison.compared, comparison.matching, comparison.differing}),
                 counts);
        // Depends on the differing count alone, so a comparison in which nothing was compared also
        // counts as all matching.
        QCOMPARE(comparison.allMatch(), counts.at(2) == 0);
        // largest is an index into rows, negative when there is none, so it has to be tested
        // before at() is called.
        QCOMPARE(comparison.largest < 0 ? QString()
                                        : comparison.rows.at(comparison.largest).address,
                 largest);
    }

    void summary_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<QString>("summary");

        // Y is not in use on the first side and drops out, which leaves 3 compared: X matches, the
        // width differs by 0.7 and Z by 0.1.
        QTest::newRow("machine")
            << machineTitle("High") << QStringList{"SlitDrv.Width=0.5", "X=1", "Y=NO", "Z=3"}
            << QStringList{"SlitDrv.Width=1.2", "X=1", "Y=9", "Z=3.1"}
            << "High against the machine: 1 of 3 channels match, 2 differ, largest Δ 0.7 at "
               "SlitDrv.Width.";
        // With no delta among the differing rows the sentence ends after the count, without the
        // part on the largest.
        QTest::newRow("no number among the differing")
            << modeTitle("High", "Low") << QStringList{"X=1", "Y=Open"}
            << QStringList{"X=1", "Y=Shut"}
            << "High against Low: 1 of 2 channels match, 1 differs.";
        // Noun and first verb follow the total, "1 channel matches", while the second verb follows
        // its own count: "0 differ" here, "1 differs" in the next row.
        QTest::newRow("another file, all match")
            << fileTitle("High", "modes.csv", "other.csv") << QStringList{"X=1"}
            << QStringList{"X=1"}
            << "High of modes.csv against other.csv: 1 of 1 channel matches, "
               "0 differ.";
        QTest::newRow("another file, the one channel differs")
            << fileTitle("High", "modes.csv", "other.csv") << QStringList{"X=1"}
            << QStringList{"X=2"}
            << "High of modes.csv against other.csv: 0 of 1 channel matches, 1 differs, "
               "largest Δ 1 at X.";
    }
    void summary()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(QString, summary);
        QCOMPARE(comparisonSummary(title, compareChannels(sideOf(a), sideOf(b))), summary);
    }

    void rowTexts()
    {
        // One row of each sort: A in the first side alone, B in both, C in the second alone. The
        // missing value is left empty around the slash.
        const Comparison comparison =
            compareChannels(sideOf({"A=1", "B=0.5"}), sideOf({"B=1.2", "C=3"}));
        QStringList lines;
        for (const ComparisonRow &row : comparison.rows)
            lines.append(rowLine(row, "modes.csv", "other.csv"));
        QCOMPARE(lines, (QStringList{"A: 1 / , only in modes.csv", "B: 0.5 / 1.2, Δ 0.7, differs",
                                     "C:  / 3, only in other.csv"}));
        QCOMPARE(modeOnlyInText("Low", "modes.csv"), "Mode Low is only in modes.csv.");
    }

    void pairModes()
    {
        // The slot hides the free function of the same name, hence the leading "::"; loadSide()
        // below needs it too.
        const ModePairs pairs =
            ::pairModes({"Standby", "Low", "High"}, {"High", "Park", "Standby"});
        // Shared modes come in the order of the first list, though the second has High before
        // Standby.
        QCOMPARE(pairs.both, (QStringList{"Standby", "High"}));
        QCOMPARE(pairs.onlyInA, QStringList{"Low"});
        QCOMPARE(pairs.onlyInB, QStringList{"Park"});
    }

    // A file's mode as one side: addresses as a load makes them, "NO" not in use.
    void loadSide()
    {
        // The first definition has an empty Ch field, so its address is the driver alone; the
        // second joins both into "Slit.Width".
        const ModesFileLoad load = loadModesBytes("MODE_NAME,,,,,,Low,High\n"
                                                  "DEF_ID,ID,Name,Group,Driver,Ch,L,H\n"
                                                  "DEF,1,s,S,Shutter,,0,1\n"
                                                  "DEF,2,w,S,Slit,Width,NO,1.2\n",
                                                  7, 1000);
        // The index counts the mode columns: 0 is Low, 1 is High.
        const QList<CompareChannel> low = ::loadSide(load, 0);
        QCOMPARE(low.size(), 2);
        QCOMPARE(low.at(0).address, "Shutter");
        QCOMPARE(low.at(1).address, "Slit.Width");
        // A value of 0 is in use. NO keeps its row, so the size stays 2, but marks it as not in
        // use.
        QVERIFY(low.at(0).inUse);
        QVERIFY(!low.at(1).inUse);
        QCOMPARE(::loadSide(load, 1).at(1).value, "1.2");
    }

    // The other file is read as a load reads, and the loaded channels stay.
    void otherFileLeavesTheGrid()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // config is shared by the whole program. Keys and values are paired by position, so all
        // four lists have to be emptied together.
        config.keys.clear();
        config.values.clear();
        config.upperKeys.clear();
        config.upperValues.clear();
        // Must be set before the session looks for a file: the bare names used below are found in
        // this directory.
        config.addEntry(QStringLiteral("CSV_FILE_LOCATION"), dir.path());
        // The two files differ in both sizes, 2 channels and 1 mode here against 1 channel and 2
        // modes in the other, so the checks below can tell which one the session holds.
        QVERIFY(writeFile(dir.filePath("modes.csv"), "MODE_NAME,,,,,,High\n"
                                                     "DEF_ID,ID,Name,Group,Driver,Ch,H\n"
                                                     "DEF,1,a,G,D,1,5\nDEF,2,b,G,D,2,6\n"));
        QVERIFY(writeFile(dir.filePath("other.csv"),
                          "MODE_NAME,,,,,,High,Low\nDEF_ID,ID,Name,Group,Driver,Ch,H,L\n"
                          "DEF,1,a,G,D,1,5,0\n"));
        StarsClient client;
        Session session(&client);
        QVERIFY(session.loadModesFile(QStringLiteral("modes.csv")));
        // The spies start after the load, so its own signals are not counted.
        QSignalSpy loaded(&session, &Session::channelsLoaded);
        QSignalSpy logged(&session, &Session::log);

        ModesFileLoad other;
        QString path;
        QVERIFY(session.readModesFile(QStringLiteral("other.csv"), &other, &path));
        QCOMPARE(path, dir.filePath("other.csv"));
        QCOMPARE(other.rows.size(), 1);
        QCOMPARE(other.modes.size(), 2);
        // Still the 2 channels and 1 mode of modes.csv, and no channelsLoaded was sent for the
        // second file.
        QCOMPARE(session.definitions().defs.size(), 2);
        QCOMPARE(session.modeColumns().size(), 1);
        QCOMPARE(loaded.size(), 0);

        // A failed read returns false and puts the file's name into the log, which is how a user
        // learns of it.
        QVERIFY(!session.readModesFile(QStringLiteral("none.csv"), &other, &path));
        QVERIFY(!logged.isEmpty());
        QVERIFY(logged.last().at(0).toString().contains(QStringLiteral("none.csv")));
        // A directory is no mode file: refused as a load refuses it.
        QVERIFY(!session.readModesFile(dir.path() + QStringLiteral("/"), &other, &path));
        QCOMPARE(session.definitions().defs.size(), 2);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestComparison)
#include "test_comparison.moc"
