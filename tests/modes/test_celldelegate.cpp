// The grid's delegate paints a value cell exactly as a plain line edit with the
// cell's background sheet, text and size, and a fixed text as a plain framed label.

#include "modes/celldelegate.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

// The largest difference of a colour channel between two pictures of one size.
int worstChannel(const QImage &a, const QImage &b)
{
    // The loops run over the size of a alone, so b must be at least as large; the caller compares
    // the sizes first. Alpha is left out. For example, (211, 255, 241) against (210, 255, 243)
    // gives max(1, 0, 2) = 2, and an empty a gives 0.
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

// What the delegate paints into a widget of the plain one's size, over the same
// window background.
class Painted : public QWidget
{
public:
    Painted(const CellDelegate &delegate, bool value, QString text, QColor colour, QColor pen)
        : delegate(delegate), value(value), text(std::move(text)), colour(colour), pen(pen)
    {
    }

protected:
    // The enabled state is read at each paint, so a setEnabled() after construction still shows.
    // The pen goes to paintValue only; a label has no use for it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (value)
            delegate.paintValue(&painter, rect(), text, colour, pen, isEnabled());
        else
            delegate.paintLabel(&painter, rect(), text, colour, isEnabled());
    }

private:
    // Held by reference: the delegate must outlive this widget. The tests declare it before the
    // window, which therefore goes first and takes its children with it.
    const CellDelegate &delegate;
    bool value;
    QString text;
    QColor colour;
    QColor pen;
};

// The delegate's picture in painted matches the plain widget's pixel for pixel, when
// painted the first time and again (the panel then comes from the delegate's
// pictures): the blended anti-aliased corners may differ by one step of a colour.
void compareWithPlain(QWidget &window, const QWidget *plain, const QWidget *painted)
{
    // Grabbing a part of the window, not the widget alone, puts the window's background behind the
    // corners. geometry() fits as the area because both widgets are direct children of the window.
    const QImage expected = window.grab(plain->geometry()).toImage();
    for (int paint = 0; paint < 2; ++paint) {
        const QImage shown = window.grab(painted->geometry()).toImage();
        // This must come before worstChannel, which would otherwise read outside the smaller
        // picture. A failure returns from this helper only, so the tests call it as their last
        // step.
        QCOMPARE(shown.size(), expected.size());
        const int worst = worstChannel(shown, expected);
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a channel differs by %1").arg(worst)));
    }
}

} // namespace

class TestCellDelegate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the _data slot first, then the test of the same name once for each row.
    void valuePaintedAsALineEdit_data();
    void valuePaintedAsALineEdit();
    void labelPaintedAsALabel_data();
    void labelPaintedAsALabel();
};

void TestCellDelegate::valuePaintedAsALineEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("number") << "0.1" << QColor(211, 255, 241) << 90 << false << true;
    QTest::newRow("negative, other colour")
        << "-12.75" << QColor(255, 251, 135) << 90 << false << true;
    QTest::newRow("empty") << "" << QColor(240, 240, 240) << 60 << false << true;
    QTest::newRow("not a number") << "abc xyz" << QColor(255, 240, 240) << 120 << false << true;
    // The text is right-aligned, so the three spaces push the digits away from the right edge; a
    // delegate that trimmed them would draw the digits elsewhere.
    QTest::newRow("trailing spaces") << "1.5   " << QColor(255, 240, 240) << 90 << false << true;
    QTest::newRow("control characters")
        << "1\t2\n3\r4" << QColor(255, 240, 240) << 90 << false << true;
    QTest::newRow("non-ASCII") << "\u5024 \u00e9" << QColor(255, 192, 192) << 90 << false << true;
    // Thirty digits do not fit into 50 pixels, so the delegate must cut the text at the same place
    // as the line edit, whose cursor stays where setting the text left it.
    QTest::newRow("wider than the cell")
        << "123456789012345678901234567890" << QColor(211, 255, 241) << 50 << false << true;
    QTest::newRow("wider, non-ASCII") << "\u5024\u5024\u5024 \u30b7\u30e3\u30c3\u30bf 0.25"
                                      << QColor(211, 255, 241) << 60 << false << true;
    QTest::newRow("stale, grey text") << "42" << QColor(240, 240, 240) << 90 << true << true;
    QTest::newRow("disabled") << "7.5" << QColor(211, 255, 241) << 90 << false << false;
    QTest::newRow("disabled, wider")
        << "123456789012345678901234567890" << QColor(255, 251, 135) << 50 << false << false;
}

void TestCellDelegate::valuePaintedAsALineEdit()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(int, width);
    QFETCH(bool, stale);
    QFETCH(bool, enabled);
    const QColor grey(128, 128, 128);
    CellDelegate delegate;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *plain = new QLineEdit(text);
    plain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    plain->setStyleSheet(CellDelegate::sheetOf(colour));
    // The palette is copied after the sheet was set and only its text colour replaced, so the rest
    // stays as in the other rows.
    if (stale) {
        QPalette palette = plain->palette();
        palette.setColor(QPalette::Text, grey);
        plain->setPalette(palette);
    }
    // Without this the line edit could take the focus when the window is shown and be drawn with a
    // cursor or focus frame that the delegate does not paint.
    plain->setFocusPolicy(Qt::NoFocus);
    plain->setFixedWidth(width);
    // An invalid QColor() means that no text colour of its own is asked for.
    auto *painted = new Painted(delegate, true, text, colour, stale ? grey : QColor());
    painted->setFixedSize(width, plain->sizeHint().height());
    plain->setFixedHeight(plain->sizeHint().height());
    layout->addWidget(plain);
    layout->addWidget(painted);
    plain->setEnabled(enabled);
    painted->setEnabled(enabled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(painted->size(), plain->size());
    compareWithPlain(window, plain, painted);
}

void TestCellDelegate::labelPaintedAsALabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("extraWidth");
    QTest::addColumn<int>("extraHeight");
    QTest::newRow("ID") << "ID" << QColor(240, 240, 224) << 40 << 0;
    QTest::newRow("same group") << "--" << QColor(243, 255, 200) << 7 << 0;
    QTest::newRow("batch of its own") << "G2" << QColor(255, 175, 175) << 7 << 0;
    QTest::newRow("empty") << "" << QColor(240, 240, 224) << 20 << 0;
    QTest::newRow("non-ASCII") << "\u30b7\u30e3\u30c3\u30bf" << QColor(240, 240, 224) << 0 << 0;
    // Centring halves the spare height: 5 extra pixels cannot be split evenly, so rounding shows,
    // while the 8 of the next row give 4 above and 4 below.
    QTest::newRow("taller, odd") << "Slit" << QColor(240, 240, 224) << 5 << 5;
    QTest::newRow("taller, even") << "0.25" << QColor(240, 240, 224) << 2 << 8;
}

void TestCellDelegate::labelPaintedAsALabel()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(int, extraWidth);
    QFETCH(int, extraHeight);
    CellDelegate delegate;
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *plain = new QLabel(text);
    plain->setAlignment(Qt::AlignCenter);
    plain->setFrameShape(QFrame::StyledPanel);
    plain->setStyleSheet(CellDelegate::sheetOf(colour));
    // The size hint is read once the frame and sheet are set, as both can change it. A hint of 20
    // x 18 with extras 5 and 5 would give 25 x 23.
    plain->setFixedSize(plain->sizeHint() + QSize(extraWidth, extraHeight));
    auto *painted = new Painted(delegate, false, text, colour, QColor());
    painted->setFixedSize(plain->size());
    layout->addWidget(plain);
    layout->addWidget(painted);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    compareWithPlain(window, plain, painted);
}

// Widgets need a QApplication, which this main function creates before running the tests.
QTEST_MAIN(TestCellDelegate)
#include "test_celldelegate.moc"
