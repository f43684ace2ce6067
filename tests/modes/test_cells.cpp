// The value cells and labels of the mode grid.

#include "modes/button.h"
#include "modes/label.h"
#include "modes/ledit.h"
#include "modes/modeval.h"
#include "modes/panelcache.h"
#include "modes/stylesheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

QString rgb(const char *numbers)
{
    return QStringLiteral("background-color: rgb(%1);").arg(QLatin1String(numbers));
}

// Counts style changes, which a repeated identical style sheet must not cause.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A cell asked for its panel's style option both ways.
class PanelProbe : public LEdit
{
public:
    explicit PanelProbe(const QString &sheet) : LEdit(0.5, sheet) {}

    // The differences between the option (and contents) the cell paints with and the
    // line edit's own, or an empty text.
    QString differences() const
    {
        QStyleOptionFrame mine;
        QRect myContents;
        initPanelOption(&mine, &myContents);
        QStyleOptionFrame edits;
        initStyleOption(&edits);
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &edits, this);
        QStringList found;
        if (mine.rect != edits.rect)
            found << QStringLiteral("rect");
        if (mine.lineWidth != edits.lineWidth)
            found
                << QStringLiteral("line width %1, not %2").arg(mine.lineWidth).arg(edits.lineWidth);
        if (mine.midLineWidth != edits.midLineWidth)
            found << QStringLiteral("mid-line width");
        if (mine.state != edits.state)
            found << QStringLiteral("state %1, not %2").arg(int(mine.state)).arg(int(edits.state));
        if (mine.features != edits.features)
            found << QStringLiteral("features");
        if (mine.direction != edits.direction)
            found << QStringLiteral("direction");
        if (mine.palette != edits.palette ||
            mine.fontMetrics.height() != edits.fontMetrics.height())
            found << QStringLiteral("palette or font");
        if (myContents != contents)
            found << QStringLiteral("contents");
        return found.join(QStringLiteral(", "));
    }
};

} // namespace

class TestCells : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ledit();
    void label();
    void appearance_data();
    void appearance();
    void sameStyleIsNotReapplied();
    void paintedAsALineEdit_data();
    void paintedAsALineEdit();
    void panelOptionAsTheLineEdits_data();
    void panelOptionAsTheLineEdits();
    void labelPaintedAsALabel_data();
    void labelPaintedAsALabel();
    void buttonPaintedAsAPushButton_data();
    void buttonPaintedAsAPushButton();
    void oneSheetOnePicture();
};

void TestCells::ledit()
{
    LEdit plain;
    QCOMPARE(plain.text(), QStringLiteral("0"));
    QCOMPARE(plain.styleSheet(), rgb("240, 240, 240"));
    QCOMPARE(plain.alignment(), Qt::AlignRight | Qt::AlignVCenter);

    LEdit valued(1234567.0, rgb("1, 2, 3"));
    QCOMPARE(valued.text(), QStringLiteral("1.23457e+06"));
    QCOMPARE(valued.styleSheet(), rgb("1, 2, 3"));
}

void TestCells::label()
{
    Label label(QStringLiteral("ID"), rgb("255, 255, 224"));
    QCOMPARE(label.text(), QStringLiteral("ID"));
    QCOMPARE(label.styleSheet(), rgb("255, 255, 224"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    QCOMPARE(label.frameShape(), QFrame::StyledPanel);
    QVERIFY(!label.parent());
}

void TestCells::appearance_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("hiLight");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("style");

    QTest::newRow("NO") << "NO" << false << false << "Not Use" << rgb("255, 192, 192");
    QTest::newRow("Not Use") << "Not Use" << false << false << "Not Use" << rgb("255, 192, 192");
    QTest::newRow("NO highlighted") << "NO" << true << false << "Not Use" << rgb("255, 192, 192");
    QTest::newRow("lower-case no") << "no" << false << true << "no" << rgb("255, 240, 240");
    QTest::newRow("space before Not Use")
        << " Not Use" << false << true << " Not Use" << rgb("255, 240, 240");
    QTest::newRow("empty") << "" << false << true << "" << rgb("255, 240, 240");
    QTest::newRow("--") << "--" << false << true << "--" << rgb("255, 240, 240");
    QTest::newRow("-- highlighted") << "--" << true << true << "--" << rgb("255, 240, 240");
    QTest::newRow("number") << "12.5" << false << true << "12.5" << rgb("240, 240, 240");
    QTest::newRow("number highlighted") << "12.5" << true << true << "12.5" << rgb("255, 255, 128");
    QTest::newRow("exponent kept") << "1e3" << false << true << "1e3" << rgb("240, 240, 240");
    QTest::newRow("trailing zero kept")
        << "12.50" << false << true << "12.50" << rgb("240, 240, 240");
}

void TestCells::appearance()
{
    QFETCH(QString, value);
    QFETCH(bool, hiLight);
    QFETCH(bool, inUse);
    QFETCH(QString, shown);
    QFETCH(QString, style);

    ModeVal cell(value);
    QVERIFY(!cell.hiLight);
    QVERIFY(!cell.parent());
    QCOMPARE(cell.alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QVERIFY(!cell.isReadOnly());
    if (hiLight)
        cell.setHiLight(true);
    QCOMPARE(cell.inUse, inUse);
    QCOMPARE(cell.text(), shown);
    QCOMPARE(cell.styleSheet(), style);

    // The same through setText on a cell that held something else first.
    ModeVal reused(QStringLiteral("NO"));
    reused.setHiLight(hiLight);
    reused.setText(value);
    QCOMPARE(reused.inUse, inUse);
    QCOMPARE(reused.text(), shown);
    QCOMPARE(reused.styleSheet(), style);

    // Switching the highlight off again gives the plain appearance.
    cell.setHiLight(false);
    ModeVal plain(value);
    QCOMPARE(cell.styleSheet(), plain.styleSheet());
    QCOMPARE(cell.text(), plain.text());
}

void TestCells::sameStyleIsNotReapplied()
{
    ModeVal cell(QStringLiteral("1"));
    cell.ensurePolished(); // style changes are sent to polished widgets only
    StyleChangeCounter counter;
    cell.installEventFilter(&counter);

    cell.setText(QStringLiteral("2"));
    cell.setHiLight(false);
    QCOMPARE(cell.text(), QStringLiteral("2"));
    QCOMPARE(counter.count, 0);

    // Another colour is painted by the cell: still no style change.
    cell.setText(QStringLiteral("x"));
    QCOMPARE(cell.styleSheet(), rgb("255, 240, 240"));
    QCOMPARE(counter.count, 0);
    // A sheet that may change the cell's size is the widget's own.
    applyStyleSheet(&cell, QStringLiteral("background-color: rgb(1, 2, 3); padding: 2px;"));
    QVERIFY(counter.count > 0);
}

namespace {

// The largest difference of a colour channel between two pictures of one size.
int worstChannel(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    }
    return worst;
}

} // namespace

void TestCells::paintedAsALineEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    // The colour given after the cell was shown: painted by the cell, not its sheet.
    QTest::addColumn<bool>("painted");
    QTest::newRow("number") << "0.1" << rgb("211, 255, 241") << 90 << true << false << false;
    QTest::newRow("negative, other colour")
        << "-12.75" << rgb("255, 251, 135") << 90 << true << false << false;
    QTest::newRow("empty") << "" << rgb("240, 240, 240") << 60 << true << false << false;
    QTest::newRow("not a number") << "abc xyz" << rgb("255, 240, 240") << 120 << true << false
                                  << false;
    QTest::newRow("non-ASCII") << "\u5024 \u00e9" << rgb("255, 192, 192") << 90 << true << false
                               << false;
    QTest::newRow("wider than the cell")
        << "123456789012345678901234567890" << rgb("211, 255, 241") << 50 << true << false << false;
    QTest::newRow("read-only") << "42" << rgb("211, 255, 241") << 90 << true << true << false;
    QTest::newRow("disabled") << "42" << rgb("211, 255, 241") << 90 << false << false << false;
    QTest::newRow("painted number") << "0.1" << rgb("211, 255, 241") << 90 << true << false << true;
    QTest::newRow("painted, other colour")
        << "-12.75" << rgb("255, 251, 135") << 90 << true << false << true;
    QTest::newRow("painted read-only")
        << "42" << rgb("255, 192, 192") << 90 << true << true << true;
    QTest::newRow("painted disabled")
        << "42" << rgb("255, 240, 240") << 90 << false << false << true;
}

void TestCells::paintedAsALineEdit()
{
    QFETCH(bool, painted);
    QFETCH(QString, text);
    QFETCH(QString, sheet);
    QFETCH(int, width);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    // A cell paints its panel from a cache; it must look exactly as a line edit
    // with the same sheet, text and size, at the first paint and from the cache.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *cell = new ModeVal(text);
    auto *plain = new QLineEdit(text);
    plain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!painted)
        cell->QWidget::setStyleSheet(sheet);
    plain->setStyleSheet(sheet);
    for (QLineEdit *edit : {static_cast<QLineEdit *>(cell), plain}) {
        edit->setFixedWidth(width);
        edit->setEnabled(enabled);
        edit->setReadOnly(readOnly);
        edit->setCursorPosition(0);
        // Neither is edited: a focused cell paints itself as the line edit does.
        edit->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(edit);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (painted) {
        applyStyleSheet(cell, sheet);
        QVERIFY(cell->QWidget::styleSheet() != sheet);
        QCOMPARE(cell->styleSheet(), sheet);
    }
    QCOMPARE(cell->size(), plain->size());
    // As the window shows them: the window's background behind the rounded corners.
    const QImage expected = window.grab(plain->geometry()).toImage();
    for (int paint = 0; paint < 2; ++paint) {
        const QImage shown = window.grab(cell->geometry()).toImage();
        QCOMPARE(shown.size(), expected.size());
        // The cached panel is blended onto the background once more: its anti-aliased
        // corners may differ by one step of a colour channel.
        const int worst = worstChannel(shown, expected);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    }
}

void TestCells::panelOptionAsTheLineEdits_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("change");
    QTest::newRow("plain") << rgb("211, 255, 241") << QString();
    QTest::newRow("read-only") << rgb("211, 255, 241") << "read-only";
    QTest::newRow("disabled") << rgb("211, 255, 241") << "disabled";
    QTest::newRow("focused") << rgb("211, 255, 241") << "focus";
    QTest::newRow("no frame") << rgb("211, 255, 241") << "no frame";
    QTest::newRow("right to left") << rgb("211, 255, 241") << "right to left";
    QTest::newRow("margins") << rgb("211, 255, 241") << "margins";
    QTest::newRow("a border of its own")
        << QStringLiteral("background-color: rgb(1, 2, 3); border: 4px solid red;") << QString();
    QTest::newRow("a border from the parent") << rgb("211, 255, 241") << "parent's sheet";
    QTest::newRow("a border from the application") << rgb("211, 255, 241") << "application's sheet";
    QTest::newRow("another style under the sheet") << rgb("211, 255, 241") << "style";
}

void TestCells::panelOptionAsTheLineEdits()
{
    QFETCH(QString, sheet);
    QFETCH(QString, change);
    // A cell asks its sheet for the frame's width and contents once per size: what it
    // paints with must be what the line edit would give, whatever changed since.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *cell = new PanelProbe(sheet);
    // The grid sets a cell's size: a change of style must not be seen by a new size.
    cell->setFixedSize(90, 26);
    layout->addWidget(cell);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Once to be asked, once from what was asked.
    QCOMPARE(cell->differences(), QString());
    QCOMPARE(cell->differences(), QString());
    const QString border = QStringLiteral("QLineEdit { border: 5px solid blue; }");
    if (change == QLatin1String("read-only"))
        cell->setReadOnly(true);
    else if (change == QLatin1String("disabled"))
        cell->setEnabled(false);
    else if (change == QLatin1String("focus"))
        cell->setFocus();
    else if (change == QLatin1String("no frame"))
        cell->setFrame(false);
    else if (change == QLatin1String("right to left"))
        cell->setLayoutDirection(Qt::RightToLeft);
    else if (change == QLatin1String("margins"))
        cell->setContentsMargins(3, 1, 2, 4);
    else if (change == QLatin1String("parent's sheet"))
        window.setStyleSheet(border);
    else if (change == QLatin1String("application's sheet"))
        qApp->setStyleSheet(border);
    const QString styleBefore = QApplication::style()->name();
    if (change == QLatin1String("style")) {
        const QString other = styleBefore.compare(QLatin1String("windows"), Qt::CaseInsensitive)
                                  ? QStringLiteral("Windows")
                                  : QStringLiteral("Fusion");
        QStyle *style = QStyleFactory::create(other);
        QVERIFY(style);
        QApplication::setStyle(style);
    }
    if (change == QLatin1String("focus"))
        QTRY_VERIFY(cell->hasFocus());
    const QString afterChange = cell->differences();
    qApp->setStyleSheet(QString());
    if (change == QLatin1String("style"))
        QApplication::setStyle(QStyleFactory::create(styleBefore));
    QCOMPARE(afterChange, QString());
    QCOMPARE(cell->differences(), QString());
}

void TestCells::labelPaintedAsALabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("extraHeight");
    // A sheet given to both once shown (an empty one takes theirs away): the label's
    // own background must follow it.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("later");
    QTest::newRow("header") << "Mode 1" << rgb("255, 255, 224") << 0 << true << 0 << false
                            << QString();
    QTest::newRow("wider than its text")
        << "ID" << rgb("240, 240, 224") << 40 << true << 0 << false << QString();
    QTest::newRow("same group") << "--" << rgb("255, 175, 175") << 7 << true << 0 << false
                                << QString();
    QTest::newRow("empty") << "" << rgb("243, 255, 200") << 20 << true << 0 << false << QString();
    QTest::newRow("two lines") << "Capture\nHigh" << rgb("255, 255, 224") << 3 << true << 0 << false
                               << QString();
    QTest::newRow("non-ASCII") << "\u30b7\u30e3\u30c3\u30bf" << rgb("240, 240, 224") << 0 << true
                               << 0 << false << QString();
    QTest::newRow("disabled") << "3 / 12" << rgb("240, 240, 224") << 0 << false << 0 << false
                              << QString();
    QTest::newRow("taller, odd") << "Mode 10" << rgb("255, 255, 224") << 5 << true << 5 << false
                                 << QString();
    QTest::newRow("taller, even") << "0.25" << rgb("240, 240, 224") << 2 << true << 8 << false
                                  << QString();
    // Drawn once, not twice, over the window's background.
    QTest::newRow("translucent") << "ID" << QStringLiteral("background-color: rgba(255, 0, 0, 90);")
                                 << 10 << true << 0 << false << QString();
    QTest::newRow("sheet changed")
        << "ID" << rgb("240, 240, 224") << 10 << true << 0 << true << rgb("255, 175, 175");
    QTest::newRow("sheet taken away")
        << "ID" << rgb("240, 240, 224") << 10 << true << 0 << true << QString();
    QTest::newRow("rich text, translucent")
        << "<b>ID</b>" << QStringLiteral("background-color: rgba(0, 0, 255, 90);") << 10 << true
        << 0 << false << QString();
}

void TestCells::labelPaintedAsALabel()
{
    QFETCH(QString, text);
    QFETCH(QString, sheet);
    QFETCH(int, extraWidth);
    QFETCH(bool, enabled);
    QFETCH(int, extraHeight);
    QFETCH(bool, changed);
    QFETCH(QString, later);
    // A label paints its frame from a cache: it must look exactly as a plain label
    // with the same sheet, frame, text and size.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *label = new Label(text, sheet);
    auto *plain = new QLabel(text);
    plain->setAlignment(Qt::AlignCenter);
    plain->setFrameShape(QFrame::StyledPanel);
    plain->setStyleSheet(sheet);
    for (QLabel *each : {static_cast<QLabel *>(label), plain}) {
        each->setFixedSize(each->sizeHint() + QSize(extraWidth, extraHeight));
        each->setEnabled(enabled);
        layout->addWidget(each);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(label->size(), plain->size());
    // Painted twice, then once more in a new font: the text laid out before must not
    // be drawn in the font it was laid out in. Then perhaps in another sheet.
    const int paints = changed ? 4 : 3;
    for (int paint = 0; paint < paints; ++paint) {
        if (paint == 2) {
            QFont larger = label->font();
            larger.setPointSize(larger.pointSize() + 3);
            label->setFont(larger);
            plain->setFont(larger);
        }
        if (paint == 3) {
            label->setStyleSheet(later);
            plain->setStyleSheet(later);
        }
        const QImage expected = window.grab(plain->geometry()).toImage();
        const QImage shown = window.grab(label->geometry()).toImage();
        QCOMPARE(shown.size(), expected.size());
        const int worst = worstChannel(shown, expected);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    }
}

void TestCells::buttonPaintedAsAPushButton_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("state");
    QTest::newRow("enabled") << "Mode 1"
                             << "enabled";
    QTest::newRow("disabled") << "Mode 1"
                              << "disabled";
    QTest::newRow("pressed") << "Cpt. Mode 1"
                             << "pressed";
    QTest::newRow("with the focus") << "Mode 2"
                                    << "focus";
    QTest::newRow("default") << "Mode 3"
                             << "default";
    QTest::newRow("checked") << "Mode 4"
                             << "checked";
    QTest::newRow("two lines") << "Capture\nHigh"
                               << "enabled";
    QTest::newRow("non-ASCII") << "\u30b7\u30e3\u30c3\u30bf"
                               << "enabled";
}

void TestCells::buttonPaintedAsAPushButton()
{
    QFETCH(QString, text);
    QFETCH(QString, state);
    // A grid button paints from a picture shared by every button of its look: it must
    // look as a plain push button with the same sheet, text, size and state, and a
    // change of state or text must show, painted from the picture taken before or not.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new Button(text);
    auto *plain = new QPushButton(text);
    const QString sheet = rgb("213, 230, 255");
    for (QPushButton *each : {static_cast<QPushButton *>(button), plain}) {
        each->setStyleSheet(sheet);
        each->setFixedSize(each->sizeHint() + QSize(6, 4));
        layout->addWidget(each);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto compare = [&] {
        const QImage expected = plain->grab().toImage();
        const QImage shown = button->grab().toImage();
        QCOMPARE(shown.size(), expected.size());
        const int worst = worstChannel(shown, expected);
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    };
    const QImage before = button->grab().toImage();
    const QImage plainBefore = plain->grab().toImage();
    compare();
    for (QPushButton *each : {static_cast<QPushButton *>(button), plain}) {
        if (state == "disabled")
            each->setEnabled(false);
        else if (state == "pressed")
            each->setDown(true);
        else if (state == "focus")
            each->setFocus();
        else if (state == "default")
            each->setDefault(true);
        else if (state == "checked") {
            each->setCheckable(true);
            each->setChecked(true);
        }
    }
    if (state == "focus") {
        // One focus at a time: each in turn.
        QTRY_VERIFY(plain->hasFocus());
        const QImage expected = plain->grab().toImage();
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(worstChannel(button->grab().toImage(), expected) <= 2);
    } else {
        compare();
    }
    // A state that shows on a push button shows here too, not the picture of before.
    QCOMPARE(worstChannel(button->grab().toImage(), before) > 2,
             worstChannel(plain->grab().toImage(), plainBefore) > 2);
    // Back as it was: the first picture again; and a new text is painted anew.
    button->setEnabled(true);
    button->setDown(false);
    button->setDefault(false);
    button->setChecked(false);
    plain->setEnabled(true);
    plain->setDown(false);
    plain->setDefault(false);
    plain->setChecked(false);
    window.setFocus();
    QTRY_VERIFY(!button->hasFocus());
    QVERIFY(worstChannel(button->grab().toImage(), before) <= 2);
    button->setText(QStringLiteral("Other"));
    plain->setText(QStringLiteral("Other"));
    compare();
}

// The cached pictures are keyed by the palette's colours: each widget that takes a
// sheet gets a palette of its own, so a key by palette identity would give every
// label and cell of a page a picture of its own, drawn at its first paint.
void TestCells::oneSheetOnePicture()
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    const QString header = rgb("255, 255, 224");
    auto *a = new Label(QStringLiteral("A"), header);
    auto *b = new Label(QStringLiteral("B"), header);
    auto *other = new Label(QStringLiteral("C"), rgb("240, 240, 224"));
    auto *cell = new LEdit(1.5, rgb("211, 255, 241"));
    auto *sameCell = new LEdit(2.5, rgb("211, 255, 241"));
    for (QWidget *each : std::initializer_list<QWidget *>{a, b, other, cell, sameCell})
        layout->addWidget(each);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(a->palette().cacheKey() != b->palette().cacheKey());
    QCOMPARE(paletteDigest(a->palette()), paletteDigest(b->palette()));
    QCOMPARE(paletteDigest(cell->palette()), paletteDigest(sameCell->palette()));
    QVERIFY(paletteDigest(a->palette()) != paletteDigest(other->palette()));
    QPalette disabled = a->palette();
    disabled.setCurrentColorGroup(QPalette::Disabled);
    QVERIFY(paletteDigest(disabled) != paletteDigest(a->palette()));
    QPalette darker = a->palette();
    darker.setColor(QPalette::Active, QPalette::Dark, Qt::black);
    QVERIFY(paletteDigest(darker) != paletteDigest(a->palette()));
    // A palette changed after its digest was taken gets another one.
    const quint64 before = paletteDigest(darker);
    darker.setColor(QPalette::Active, QPalette::Dark, Qt::white);
    QVERIFY(paletteDigest(darker) != before);
    QCOMPARE(paletteDigest(darker), paletteDigest(darker));
}

QTEST_MAIN(TestCells)
#include "test_cells.moc"
