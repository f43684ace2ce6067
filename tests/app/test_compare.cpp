// The comparison as the operator meets it in the window, on simulated devices: the
// dialog from "Compare…" against the machine, another mode and another file, the
// "Only differences" filter, and "Use as ToBe", after which a change moves only the
// channels that differed.

#include "test_body_fixture.h"

#include "app/comparedialog.h"
#include "sim/simnode.h"

#include <QComboBox>
#include <QTableWidget>

using namespace fixture;

namespace {

// Modes "Target" and "Zero" over SimA's channels 1..3; the devices hold 0.5, 2 and -1.
const QByteArray kModes = "MODE_NAME,,,,,,Target,Zero\nDEF_ID,ID,Name,Group,Driver,Ch,t,z\n"
                          "DEF,1,n1,S,SimA,1,0.5,0\n"
                          "DEF,2,n2,S,SimA,2,3,0\n"
                          "DEF,3,n3,S,SimA,3,NO,-1\n";
// Target of another file: channel 1 the same, 2 missing, 4 only here; no mode Zero.
const QByteArray kOther = "MODE_NAME,,,,,,Target\nDEF_ID,ID,Name,Group,Driver,Ch,t\n"
                          "DEF,1,n1,S,SimA,1,0.5\n"
                          "DEF,3,n3,S,SimA,3,7\n"
                          "DEF,4,n4,S,SimA,4,8\n";
const QStringList kBefore = {"0.5", "2", "-1"};

class CompareRig : public Rig
{
public:
    SimNode *sim = nullptr;

    bool open(const QByteArray &modes = kModes)
    {
        sim = relay->addSimNode("SimA");
        if (!sim)
            return false;
        sim->setMoveTime(20, 2);
        for (int i = 0; i < kBefore.size(); ++i)
            sim->addChannel(QString::number(i + 1), kBefore.at(i));
        makeBody(writeModes("sim.csv", modes));
        return QTest::qWaitFor([this] { return currents() == kBefore; });
    }

    QStringList currents() const { return texts(ChannelTable::CurrentColumn); }
    QStringList toBes() const { return texts(ChannelTable::ToBeColumn); }
    QStringList texts(int column) const
    {
        QStringList out;
        for (int row = 2; row < 2 + int(kBefore.size()); ++row)
            out.append(value(row, column) ? value(row, column)->text() : QString());
        return out;
    }

    CompareDialog *openDialog()
    {
        QTest::mouseClick(body->findChild<QPushButton *>("Compare_"), Qt::LeftButton);
        auto *dialog = body->findChild<CompareDialog *>("CompareDialog_");
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

// The rows the dialog shows, each as its cells joined by " | ".
QStringList shownRows(CompareDialog *dialog)
{
    auto *table = dialog->findChild<QTableWidget *>("CompareRows_");
    QStringList rows;
    for (int r = 0; table && r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells.append(table->item(r, c)->text());
        rows.append(cells.join(" | "));
    }
    return rows;
}

QString summaryOf(CompareDialog *dialog)
{
    return dialog->findChild<QLabel *>("CompareSummary_")->text();
}

} // namespace

class TestCompare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void againstTheMachine();
    void againstAnotherModeAndFile();
    void opensOnTheModeSelected();
    void useAsToBe();
    void underTheChannelsTolerance();
};

void TestCompare::againstTheMachine()
{
    CompareRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    CompareDialog *dialog = rig.openDialog();
    QVERIFY(dialog);
    QCOMPARE(summaryOf(dialog), "Target against the machine: 1 of 2 channels match, 1 differs, "
                                "largest Δ -1 at SimA.2.");
    auto *only = dialog->findChild<QCheckBox *>("OnlyDifferences_");
    QVERIFY(only->isChecked());
    QCOMPARE(shownRows(dialog), QStringList{"SimA.2 | 3 | 2 | -1 | differs"});
    only->click();
    QCOMPARE(shownRows(dialog),
             (QStringList{"SimA.1 | 0.5 | 0.5 | 0 | match", "SimA.2 | 3 | 2 | -1 | differs",
                          "SimA.3 | Not Use | -1 |  | not in use"}));
    QVERIFY(dialog->findChild<QPushButton *>("UseAsToBe_")->isEnabled());
}

// The mode selected in the grid is the one the comparison opens on.
void TestCompare::opensOnTheModeSelected()
{
    CompareRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    QTest::mouseClick(rig.button(1, ChannelTable::FirstModeColumn + 1), Qt::LeftButton);
    CompareDialog *dialog = rig.openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QComboBox *>("CompareMode_")->currentText(), QString("Zero"));
    QCOMPARE(summaryOf(dialog), "Zero against the machine: 1 of 3 channels match, 2 differ, "
                                "largest Δ 2 at SimA.2.");
}

void TestCompare::againstAnotherModeAndFile()
{
    CompareRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    CompareDialog *dialog = rig.openDialog();
    QVERIFY(dialog);
    auto *against = dialog->findChild<QComboBox *>("CompareAgainst_");
    against->setCurrentIndex(against->findText("mode Zero"));
    QCOMPARE(summaryOf(dialog),
             "Target against Zero: 0 of 2 channels match, 2 differ, largest Δ -3 at SimA.2.");
    QVERIFY(!dialog->findChild<QPushButton *>("UseAsToBe_")->isEnabled());

    QVERIFY(!dialog->chooseOtherFile(rig.path("none.csv")));
    rig.writeModes("other.csv", kOther);
    QVERIFY(dialog->chooseOtherFile(rig.path("other.csv")));
    QCOMPARE(against->currentText(), "file other.csv");
    QCOMPARE(summaryOf(dialog), "Target of sim.csv against other.csv: 1 of 3 channels match, 2 "
                                "differ.");
    dialog->findChild<QCheckBox *>("OnlyDifferences_")->setChecked(false);
    QCOMPARE(shownRows(dialog),
             (QStringList{"SimA.1 | 0.5 | 0.5 | 0 | match", "SimA.2 | 3 |  |  | only in sim.csv",
                          "SimA.3 | Not Use | 7 |  | not in use",
                          "SimA.4 |  | 8 |  | only in other.csv"}));
    // A mode the other file lacks.
    dialog->findChild<QComboBox *>("CompareMode_")->setCurrentIndex(1);
    QCOMPARE(summaryOf(dialog), "Mode Zero is only in sim.csv.");
    QVERIFY(shownRows(dialog).isEmpty());

    // The grid is the loaded file's still.
    QCOMPARE(rig.channelCount(), 3);
    QCOMPARE(rig.body->findChild<QLineEdit *>("SelectedModeDefFile_")->text(), rig.path("sim.csv"));
}

void TestCompare::useAsToBe()
{
    CompareRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open());
    CompareDialog *dialog = rig.openDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>("UseAsToBe_"), Qt::LeftButton);
    QCOMPARE(rig.toBes(), (QStringList{"--", "3", "--"}));
    QVERIFY(rig.logLines().last().startsWith(
        "Use as ToBe: the to-be cell of 1 channel holds its value of mode Target"));

    const ChangePlan plan = rig.body->currentPlan();
    QCOMPARE(plan.channelCount(), 1);
    rig.takeSent();
    QPushButton *use = dialog->findChild<QPushButton *>("UseAsToBe_");
    QTest::mouseClick(rig.modeChange(), Qt::LeftButton);
    // The running change holds its targets: nothing can be put into them meanwhile.
    QCOMPARE(rig.body->currentChangeState(), int(Body::Running));
    QVERIFY(!use->isEnabled());
    QTRY_COMPARE(rig.currents(), (QStringList{"0.5", "3", "-1"}));
    QTRY_COMPARE(rig.body->currentChangeState(), int(Body::Idle));
    QTRY_VERIFY(use->isEnabled());
    QCOMPARE(rig.sentSetValues().size(), 1);
    QVERIFY2(rig.sentSetValues().constFirst().endsWith("SimA.2 SetValue 3"),
             qPrintable(rig.sentSetValues().join('\n')));
    // The machine has moved: the comparison with it follows.
    QTRY_COMPARE(summaryOf(dialog), "Target against the machine: 2 of 2 channels match, 0 differ.");
}

// SimA.2 is 1 away from Target: within its tolerance of 1.5 it matches, and Use as
// ToBe leaves it alone.
void TestCompare::underTheChannelsTolerance()
{
    CompareRig rig;
    QVERIFY(rig.relayOk);
    QVERIFY(rig.open(kModes + "TOLERANCE,,,,SimA,2,1.5\n"));
    CompareDialog *dialog = rig.openDialog();
    QVERIFY(dialog);
    QCOMPARE(summaryOf(dialog), "Target against the machine: 2 of 2 channels match, 0 differ.");
    QVERIFY(shownRows(dialog).isEmpty());
    QTest::mouseClick(dialog->findChild<QPushButton *>("UseAsToBe_"), Qt::LeftButton);
    QCOMPARE(rig.toBes(), (QStringList{"--", "--", "--"}));
}

QTEST_MAIN(TestCompare)
#include "test_compare.moc"
