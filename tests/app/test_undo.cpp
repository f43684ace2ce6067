// Undo and the journal as an operator meets them in the window, on simulated devices
// that move to what they are sent: the change to undo is found by its channels, so a
// Save As and a load under the new name keep it; a change the journal could not
// record disables undo and says so, rather than undo putting back the change before
// it; a journal named like a file that Quarvel reads is refused at every start and
// the change goes on without it.

#include "test_body_fixture.h"

#include <QDialog>
#include <QPlainTextEdit>

#include "app/journal.h"
#include "sim/simnode.h"

#include <QRegularExpression>

using namespace fixture;

namespace {

const QString kUnrecorded =
    QStringLiteral("Undo unavailable: the last change could not be recorded in the journal.");

// Modes "Target" and "Zero" over SimA's channels 1..n (ID i, name n<i>).
QByteArray modesFile(const QStringList &targets, const QString &driver = QStringLiteral("SimA"))
{
    QByteArray text = "MODE_NAME,,,,,,Target,Zero\nDEF_ID,ID,Name,Group,Driver,Ch,t,z\n";
    for (int i = 0; i < targets.size(); ++i)
        text += QStringLiteral("DEF,%1,n%1,S,%2,%1,%3,0\n")
                    .arg(i + 1)
                    .arg(driver, targets.at(i))
                    .toUtf8();
    return text;
}

// Three simulated channels at 0.5, 2 and -1, and a window on them; Target is 1.5, 3, 4.5.
class UndoRig : public Rig
{
public:
    SimNode *sim = nullptr;
    const QStringList before = {"0.5", "2", "-1"};
    const QStringList targets = {"1.5", "3", "4.5"};

    bool open(const QList<QPair<QString, QString>> &extra = {})
    {
        sim = relay->addSimNode("SimA");
        if (!sim)
            return false;
        sim->setMoveTime(20, 2);
        for (int i = 0; i < before.size(); ++i)
            sim->addChannel(QString::number(i + 1), before.at(i));
        makeBody(writeModes("sim.csv", modesFile(targets)), extra);
        return QTest::qWaitFor([this] { return currents() == before; });
    }

    QStringList currents() const { return texts(ChannelTable::CurrentColumn); }
    QStringList toBes() const { return texts(ChannelTable::ToBeColumn); }
    QStringList texts(int column) const
    {
        QStringList out;
        for (int row = 2; row < 2 + before.size(); ++row)
            out.append(value(row, column) ? value(row, column)->text() : QString());
        return out;
    }

    QPushButton *undo() const { return body->findChild<QPushButton *>("UndoChange_"); }
    QString status() const { return body->findChild<QLabel *>("ChangeStatus_")->text(); }

    // Selects the mode (column FirstModeColumn + k), clicks "Mode Change", and waits until the
    // change is over and the channels are where it sent them.
    bool change(int mode, const QStringList &expected)
    {
        QTest::mouseClick(button(1, ChannelTable::FirstModeColumn + mode), Qt::LeftButton);
        return run(expected);
    }
    bool run(const QStringList &expected)
    {
        QTest::mouseClick(modeChange(), Qt::LeftButton);
        return QTest::qWaitFor([&] {
            return body->currentChangeState() == int(Body::Idle) && currents() == expected;
        });
    }
};

} // namespace

class TestUndo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void undoAfterSaveAs();
    void unrecordedChange();
    void refusedJournal_data();
    void refusedJournal();
};

// The change is undone from any file of its channels; the journal says who made it.
void TestUndo::undoAfterSaveAs()
{
    UndoRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    QVERIFY(!rig.undo()->isEnabled());
    QVERIFY(rig.change(0, rig.targets));
    QVERIFY(rig.undo()->isEnabled());

    const QString renamed = rig.path("renamed.csv");
    Q_EMIT fileDialog<SelectSaveFileDialog>(rig)->fileSelected(renamed);
    QVERIFY(QFile::exists(renamed));
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(renamed);
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), renamed);
    QTRY_COMPARE(rig.currents(), rig.targets);
    QVERIFY(rig.undo()->isEnabled());
    QTest::mouseClick(rig.undo(), Qt::LeftButton);
    QCOMPARE(rig.toBes(), rig.before);
    // The preview says what it is the plan of: the undo of that change.
    const QString changeId = readJournal(rig.journalPath()).events.constFirst().change;
    QTest::mouseClick(rig.body->findChild<QPushButton *>("PreviewChange_"), Qt::LeftButton);
    auto *plan = rig.body->findChild<QDialog *>("ChangePlan_");
    QVERIFY(plan);
    QCOMPARE(plan->findChild<QPlainTextEdit *>("PlanList")->toPlainText().section(u'\n', 0, 0),
             QStringLiteral("Plan of undoing the change of %1 (mode Target)").arg(changeId));
    plan->close();
    QVERIFY(rig.run(rig.before));

    const QList<JournalEvent> events = readJournal(rig.journalPath()).events;
    QStringList starts;
    for (const JournalEvent &e : events) {
        if (e.kind == JournalEvent::Start)
            starts.append(e.to + u'|' + e.by);
    }
    QCOMPARE(starts.size(), 2);
    const QRegularExpression window(QStringLiteral("^window \\S*@\\S+$"));
    QVERIFY2(window.match(starts.at(0).section(u'|', 1)).hasMatch(), qPrintable(starts.at(0)));
    QVERIFY(starts.at(0).startsWith(QStringLiteral("Target|")));
    QVERIFY(starts.at(1).startsWith(QStringLiteral("|window ")));

    // A file of other channels has nothing to undo.
    const QString other = rig.writeModes("other.csv", modesFile({"1"}, "SimB"));
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(other);
    QTRY_COMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), other);
    QVERIFY(!rig.undo()->isEnabled());
}

// A journal replaced by a directory during the second change: the file is put back
// afterwards with the first change only, and undo must not offer to undo that one.
void TestUndo::unrecordedChange()
{
    UndoRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    QVERIFY(rig.change(0, rig.targets));
    QVERIFY(rig.undo()->isEnabled());
    QVERIFY(!rig.status().contains(kUnrecorded));

    const QString journal = rig.journalPath();
    const QByteArray recorded = readFile(journal);
    QVERIFY(QFile::remove(journal));
    QVERIFY(QDir().mkdir(journal));
    QVERIFY(rig.change(1, {"0", "0", "0"}));
    QVERIFY(QDir().rmdir(journal));
    QVERIFY(writeFile(journal, recorded));

    QVERIFY(rig.logLines().contains(
        QStringLiteral("The change journal %1 cannot be written: not a regular file")
            .arg(journal)));
    QVERIFY(!rig.undo()->isEnabled());
    QVERIFY2(rig.status().contains(kUnrecorded), qPrintable(rig.status()));
    // Not after a load either: the journal's last change of these channels is older.
    Q_EMIT fileDialog<SelectLoadFileDialog>(rig)->fileSelected(rig.path("sim.csv"));
    QTRY_COMPARE(rig.currents(), (QStringList{"0", "0", "0"}));
    QVERIFY(!rig.undo()->isEnabled());

    // The next change recorded in full can be undone again.
    QVERIFY(rig.change(0, rig.targets));
    QVERIFY(rig.undo()->isEnabled());
    QVERIFY(!rig.status().contains(kUnrecorded));
    QTest::mouseClick(rig.undo(), Qt::LeftButton);
    QCOMPARE(rig.toBes(), (QStringList{"0", "0", "0"}));
}

void TestUndo::refusedJournal_data()
{
    QTest::addColumn<QString>("file"); // the journal is this file, or a link to it (@)
    QTest::addColumn<QString>("line");

    const QString mode = QStringLiteral("Quarvel reads it as its mode file.");
    QTest::newRow("mode file") << "sim.csv" << mode;
    QTest::newRow("link to the mode file") << "@sim.csv" << mode;
    QTest::newRow("configuration") << "config.cfg"
                                   << "Quarvel reads it as its configuration.";
    QTest::newRow("key file") << "kLindo.key"
                              << "Quarvel reads it as its key file.";
    QTest::newRow("log file") << "session.log"
                              << "Quarvel writes it as its log file.";
}

// Each start says so in red, the file is left as it was, and the change moves the
// channels all the same; there is then nothing recorded to undo.
void TestUndo::refusedJournal()
{
    QFETCH(QString, file);
    QFETCH(QString, line);

    UndoRig rig;
    QVERIFY(rig.relayOk);
    const QString config = rig.path("config.cfg");
    QVERIFY(writeFile(config, "STARS_PORT 6057\n"));
    QString journal = rig.path(file);
    if (file.startsWith(u'@')) {
        journal = rig.path("changes-link.csv");
        QVERIFY(QFile::link(rig.path(file.mid(1)), journal));
    }
    QVERIFY(rig.open(
        {{"-c", config}, {"LOG_FILE", rig.path("session.log")}, {"CHANGE_JOURNAL", journal}}));
    const QByteArray modes = readFile(rig.path("sim.csv"));
    const QByteArray keys = readFile(rig.keyFile);
    const QString refused =
        QStringLiteral("The change journal cannot be %1: %2").arg(journal, line);

    QVERIFY(rig.change(0, rig.targets));
    QVERIFY(rig.change(1, {"0", "0", "0"}));
    const QStringList lines = rig.logLines();
    QCOMPARE(lines.count(refused), 2);
    QCOMPARE(rig.logColours().at(lines.indexOf(refused)), QColor(Qt::red));
    QCOMPARE(readFile(rig.path("sim.csv")), modes);
    QCOMPARE(readFile(rig.keyFile), keys);
    QCOMPARE(readFile(config), QByteArray("STARS_PORT 6057\n"));
    QVERIFY(!QFile::exists(rig.path("session.log")));
    QVERIFY(!rig.undo()->isEnabled());
    QVERIFY2(rig.status().contains(kUnrecorded), qPrintable(rig.status()));
}

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
