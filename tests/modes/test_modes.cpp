// The modes and the clicks on their select and capture buttons.

#include "modes/mode.h"
#include "modes/modes.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

// Drives Modes and Mode through real button clicks and checks the signals and the lifetime of the
// buttons. A Mode creates its two buttons without a parent; a test hands the Mode to Modes with
// addMode() and puts buttons into a layout, which makes the grid widget their parent. From then on
// both the grid and the Mode can end a button's life, so the tests cover either one going first.
// The index carried by a signal is the mode's position in the list.
class TestModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mode();
    void clicks_data();
    void clicks();
    void clearDeletesButtonsAndRenumbers();
    void buttonsDeletedByTheirGridFirst();
};

void TestModes::mode()
{
    Mode mode(QStringLiteral("High"), QStringLiteral("H"));
    QCOMPARE(mode.name, QStringLiteral("High"));
    QCOMPARE(mode.id, QStringLiteral("H"));
    QCOMPARE(mode.selectButton->text(), QStringLiteral("High"));
    QCOMPARE(mode.captureButton->text(), QStringLiteral("Cpt. High"));
    const QString style = QStringLiteral("background-color: rgb(213, 230, 255);");
    QCOMPARE(mode.selectButton->styleSheet(), style);
    QCOMPARE(mode.captureButton->styleSheet(), style);
    QVERIFY(!mode.selectButton->parent());
    QVERIFY(!mode.selectButton->isCheckable());
    QVERIFY(!mode.parent());

    // With no name the caption is the bare prefix, its trailing space included.
    Mode empty;
    QVERIFY(empty.name.isEmpty());
    QCOMPARE(empty.captureButton->text(), QStringLiteral("Cpt. "));
}

void TestModes::clicks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("capture");
    QTest::newRow("select first") << 0 << false;
    QTest::newRow("select third") << 2 << false;
    QTest::newRow("capture third") << 2 << true;
    // clicks() builds its second mode without an identifier, so the rows with index 1 show that an
    // empty id does not silence either button.
    QTest::newRow("capture second, empty id") << 1 << true;
    QTest::newRow("select second, empty id") << 1 << false;
}

void TestModes::clicks()
{
    QFETCH(int, index);
    QFETCH(bool, capture);

    Modes modes;
    modes.addMode(new Mode(QStringLiteral("A"), QStringLiteral("a")));
    modes.addMode(new Mode(QStringLiteral("B")));
    modes.addMode(new Mode(QStringLiteral("C"), QStringLiteral("c")));
    // Declared after modes, so it is destroyed first and takes the buttons with it.
    QWidget grid;
    auto *layout = new QHBoxLayout(&grid);
    for (Mode *mode : std::as_const(modes.modes)) {
        layout->addWidget(mode->selectButton);
        layout->addWidget(mode->captureButton);
    }
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    // The spies must be connected before the click, since they record only later emissions.
    QSignalSpy selected(&modes, &Modes::selectedMode);
    QSignalSpy captured(&modes, &Modes::captureMode);
    Mode *mode = modes.modes.at(index);
    QTest::mouseClick(capture ? mode->captureButton.data() : mode->selectButton.data(),
                      Qt::LeftButton);
    QSignalSpy &fired = capture ? captured : selected;
    QSignalSpy &silent = capture ? selected : captured;
    QCOMPARE(fired.count(), 1);
    QCOMPARE(fired.at(0).at(0).toInt(), index);
    QCOMPARE(silent.count(), 0);
    QVERIFY(!mode->selectButton->isDown());
}

void TestModes::clearDeletesButtonsAndRenumbers()
{
    Modes modes;
    QWidget grid;
    auto *layout = new QHBoxLayout(&grid);
    for (const char *name : {"A", "B"}) {
        auto *mode = new Mode(QString::fromLatin1(name));
        modes.addMode(mode);
        // Only the select buttons enter the grid, hence two children for two modes.
        layout->addWidget(mode->selectButton);
    }
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.findChildren<QPushButton *>().size(), 2);

    // No event loop runs between this call and the checks, so the buttons must be deleted at once;
    // deleteLater() would still leave them in the grid.
    modes.clear();
    QVERIFY(modes.modes.isEmpty());
    QVERIFY(grid.findChildren<QPushButton *>().isEmpty());
    QCOMPARE(layout->count(), 0);

    // The first mode added after clear() must report index 0, not 2.
    auto *next = new Mode(QStringLiteral("N"));
    modes.addMode(next);
    layout->addWidget(next->selectButton);
    QSignalSpy selected(&modes, &Modes::selectedMode);
    QTest::mouseClick(next->selectButton.data(), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toInt(), 0);
}

void TestModes::buttonsDeletedByTheirGridFirst()
{
    Modes modes;
    auto *grid = new QWidget;
    auto *layout = new QHBoxLayout(grid);
    auto *mode = new Mode(QStringLiteral("A"));
    modes.addMode(mode);
    layout->addWidget(mode->selectButton);
    layout->addWidget(mode->captureButton);
    delete grid; // the window goes before the modes do
    // The button members null themselves when the button dies elsewhere; clear() relies on that
    // below.
    QVERIFY(!mode->selectButton);
    QVERIFY(!mode->captureButton);
    modes.clear(); // must not delete the buttons a second time
    QVERIFY(modes.modes.isEmpty());
}

QTEST_MAIN(TestModes)
#include "test_modes.moc"
