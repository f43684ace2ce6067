// Reading a number as QString::toDouble() reads it: value, sign of zero and whether
// the text is a number at all, for the texts devices send and the ones that only
// look like numbers.

#include "util/number.h"

#include <QtTest>

#include <cmath>
#include <cstring>

class TestNumber : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asToDouble_data();
    void asToDouble();
    void sameFiniteNumber_data();
    void sameFiniteNumber();
    void withinTolerance_data();
    void withinTolerance();
};

void TestNumber::asToDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    const struct
    {
        const char *text;
        bool number;
    } rows[] = {
        {"0", true},
        {"12", true},
        {"-3", true},
        {"12.50", true},
        {"+.5", true},
        {"5.", true},
        {"-0", true},
        {"1e5", true},
        {"1E+05", true},
        {"2.5e-3", true},
        {"1e308", true},
        {"1e-307", true},
        {"0e999999", true},
        {" 5", true},
        {"5 ", true},
        {"1e400", false},
        {"2e308", false},
        {"1e-400", false},
        {"1e-310", true},
        {"inf", false},
        {"nan", false},
        {"0x10", false},
        {"1,5", false},
        {"", false},
        {"+", false},
        {"-", false},
        {".", false},
        {"e5", false},
        {"5e", false},
        {"++5", false},
        {"+-5", false},
        {"--5", false},
        {"1.5.3", false},
        {"1e5.5", false},
        {"Not Use", false},
        {"--", false},
        {"0.1000000000000000055511151231257827", true},
        {"123456789012345678901234567890123", true},
    };
    // The text doubles as the row name, so a failure shows it; the empty text needs a name of its
    // own.
    for (const auto &row : rows)
        QTest::newRow(*row.text ? row.text : "empty")
            << QString::fromLatin1(row.text) << row.number;
    // Digits of other scripts, which toDouble() does not read.
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663") << false;
    QTest::newRow("full-width digit") << QStringLiteral("\uff15") << false;
}

void TestNumber::asToDouble()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    bool expectedOk = false;
    const double expected = text.toDouble(&expectedOk);
    // Starts as the opposite of the expected answer, so a readNumber() that leaves ok untouched
    // fails the next check.
    bool ok = !expectedOk;
    const double value = readNumber(text, &ok);
    QCOMPARE(ok, expectedOk);
    // The row says what toDouble() makes of it, so that a row is not misread.
    QCOMPARE(ok && std::isfinite(value), number);
    // Bit for bit: -0 stays -0.
    QCOMPARE(std::memcmp(&value, &expected, sizeof value), 0);
    // The call without the flag must give the same value. QCOMPARE on doubles is approximate and
    // takes 0 and -0 as equal, so the strict check is the memcmp above.
    QCOMPARE(readNumber(text), expected);
}

void TestNumber::sameFiniteNumber_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal texts") << "5"
                                 << "5" << true;
    QTest::newRow("equal numbers, other texts") << "5"
                                                << "5.000" << true;
    QTest::newRow("exponent") << "1500"
                              << "1.5e3" << true;
    // Compared as values, not bit for bit as in asToDouble().
    QTest::newRow("zero and minus zero") << "0"
                                         << "-0" << true;
    QTest::newRow("white space") << " 5"
                                 << "5" << true;
    QTest::newRow("below the normal numbers") << "1e-310"
                                              << "1e-310" << true;
    QTest::newRow("different") << "5"
                               << "5.001" << false;
    QTest::newRow("not read and zero") << "--"
                                       << "0" << false;
    QTest::newRow("text and zero") << "abc"
                                   << "0" << false;
    // Text that is not a finite number equals nothing, not even itself.
    QTest::newRow("same text") << "abc"
                               << "abc" << false;
    QTest::newRow("Not Use") << "Not Use"
                             << "Not Use" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("nan") << "nan"
                         << "nan" << false;
    QTest::newRow("inf") << "inf"
                         << "inf" << false;
    QTest::newRow("out of range") << "1e400"
                                  << "1e400" << false;
    QTest::newRow("out of range and inf") << "1e400"
                                          << "inf" << false;
}

void TestNumber::sameFiniteNumber()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // The leading :: is needed: inside the class the plain name finds this slot, not the function
    // under test.
    QCOMPARE(::sameFiniteNumber(a, b), same);
    QCOMPARE(::sameFiniteNumber(b, a), same);
    // The overload for values already read must agree with the one for texts, so what
    // readFiniteNumber() gives for "abc" must not compare as the same as itself.
    QCOMPARE(::sameFiniteNumber(readFiniteNumber(a), readFiniteNumber(b)), same);
}

void TestNumber::withinTolerance_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("tolerance"); // as written; readTolerance decides
    QTest::addColumn<bool>("within");
    QTest::newRow("inside") << "0.4999"
                            << "0.5"
                            << "0.001" << true;
    // A null text stands for no tolerance at all, which leaves only equal numbers within.
    QTest::newRow("none: equal only") << "0.4999"
                                      << "0.5" << QString() << false;
    QTest::newRow("none, equal") << "0.5"
                                 << "0.50" << QString() << true;
    QTest::newRow("zero: equal only") << "0.4999"
                                      << "0.5"
                                      << "0" << false;
    // The bound is inclusive. 1, 1.5 and 0.5 are exact in binary, so the difference is exactly 0.5
    // and no rounding blurs the edge.
    QTest::newRow("on the edge") << "1"
                                 << "1.5"
                                 << "0.5" << true;
    QTest::newRow("just beyond") << "1"
                                 << "1.5"
                                 << "0.4999" << false;
    QTest::newRow("negative values") << "-2"
                                     << "-2.0004"
                                     << "0.001" << true;
    QTest::newRow("not a number, however wide") << "abc"
                                                << "0"
                                                << "1e300" << false;
    QTest::newRow("not read") << "--"
                              << "0"
                              << "1" << false;
    QTest::newRow("inf") << "inf"
                         << "inf"
                         << "1" << false;
    // The difference, 2e308, is beyond the largest double (about 1.8e308); the answer must still
    // be false.
    QTest::newRow("far apart, no overflow") << "1e308"
                                            << "-1e308"
                                            << "1e308" << false;
    // A negative tolerance counts as none. Were its sign dropped, 1 would cover the difference of
    // 0.0001 and the row would fail.
    QTest::newRow("negative: none") << "0.4999"
                                    << "0.5"
                                    << "-1" << false;
    QTest::newRow("nan: none") << "0.4999"
                               << "0.5"
                               << "nan" << false;
}

void TestNumber::withinTolerance()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, tolerance);
    QFETCH(bool, within);
    // The tolerance is read once, apart from the values, so these rows test readTolerance() and
    // withinTolerance() together.
    const double t = readTolerance(tolerance);
    QCOMPARE(::withinTolerance(a, b, t), within);
    QCOMPARE(::withinTolerance(b, a, t), within);
}

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestNumber)
#include "test_number.moc"
