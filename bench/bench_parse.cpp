// Message parsing: AMsg::parse on a realistic mix of received lines (replies,
// value and busy events, commands, quoted parameters, a long node list), in
// lines per second. Baseline: splitting the same lines with QString::split on
// spaces.

#include "benchutil.h"

#include "stars/amsg.h"

#include <QRandomGenerator>
#include <QTest>

using namespace bench;

namespace {

// With kPasses below this makes 20000 * 15 = 300000 parses in one run, the number that parse()
// expects to succeed.
constexpr int kLines = 20000;
constexpr int kPasses = 15;

// Builds the input from a fixed seed, so each run parses the same lines. channels must not be
// empty, since every line first picks one of them with at().
QStringList lineMix(const QList<GenChannel> &channels)
{
    QRandomGenerator rng(11);
    QString nodeList = QStringLiteral("System>kLindo @listnodes");
    // The list grows with the channel count: 1000 channels give 1000 / 9 = 111, so the names run
    // from Dev0 to Dev111.
    for (int d = 0; d <= channels.size() / 9; ++d)
        nodeList += QStringLiteral(" Dev%1").arg(d);
    nodeList += QStringLiteral(" kLindo\n");

    QStringList lines;
    lines.reserve(kLines);
    while (lines.size() < kLines) {
        const GenChannel &c = channels.at(int(rng.bounded(int(channels.size()))));
        const QString value = valueText(modeValue(c, int(rng.bounded(kModes))));
        // The limits below are cumulative, so each share is the step between two of them: a pick
        // of 57 passes 40 and 55 and lands under 70, one of the 15 in 100 that become @GetValue
        // replies.
        const int pick = int(rng.bounded(100));
        QString line;
        if (pick < 40)
            line = c.address + QStringLiteral(">System _ChangedValue ") + value;
        else if (pick < 55)
            line = c.address + QStringLiteral(">System _ChangedIsBusy ") +
                   QString::number(rng.bounded(2));
        else if (pick < 70)
            line = c.address + QStringLiteral(">kLindo @GetValue ") + value;
        else if (pick < 80)
            line = c.address + QStringLiteral(">kLindo @SetValue Ok:");
        else if (pick < 88)
            line = QStringLiteral("Term%1>kLindo Hello").arg(rng.bounded(4));
        else if (pick < 93)
            line = QStringLiteral("Term1>kLindo.x Help IsBusy");
        else if (pick < 98)
            line =
                QStringLiteral("Term2>kLindo SetLabel \"beam line %1\" 3 \"\"").arg(rng.bounded(9));
        else
            line = nodeList.trimmed();
        // Each line ends in exactly one newline; the node list is trimmed above because it already
        // carries its own.
        lines.append(line + u'\n');
    }
    return lines;
}

} // namespace

class BenchParse : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse();
};

void BenchParse::parse()
{
    const QStringList lines = lineMix(generateChannels(1000));
    qsizetype valid = 0;
    qsizetype items = 0;
    QList<double> parseNs;
    QList<double> splitNs;
    // Both loops run in every pass, so a slow spell of the machine tends to touch parser and
    // baseline alike.
    for (int pass = 0; pass < kPasses; ++pass) {
        qint64 start = nowNs();
        for (const QString &line : lines) {
            // A fresh AMsg per line, so its construction and destruction count in the parser's
            // time.
            AMsg msg;
            valid += msg.parse(line) ? 1 : 0;
        }
        parseNs.append(double(nowNs() - start));

        start = nowNs();
        for (const QString &line : lines)
            items += line.split(u' ').size();
        splitNs.append(double(nowNs() - start));
    }
    // One rejected line fails the run, so the speed is not measured on early returns.
    QCOMPARE(valid, qsizetype(kLines) * kPasses);
    // Every line of the mix holds at least one space, so split gives two or more parts for each.
    QVERIFY(items > valid);

    // Nanoseconds to seconds: a median of 10,000,000 ns is 0.01 s, which gives 2,000,000 lines per
    // second.
    const double perSecond = kLines / (median(parseNs) / 1e9);
    const double splitPerSecond = kLines / (median(splitNs) / 1e9);
    const double ratio = median(parseNs) / median(splitNs);
    // A missed target is only printed as MISSED; it does not fail the test.
    report(QStringLiteral("parse"), 0,
           QStringLiteral("AMsg::parse: %1 lines/s").arg(num(perSecond)),
           QStringLiteral("| %1 lines, median of %2 passes | baseline QString::split: %3 "
                          "lines/s | time ratio %4 %5")
               .arg(kLines)
               .arg(kPasses)
               .arg(num(splitPerSecond))
               .arg(num(ratio))
               .arg(targetPart(ratio <= 3, QStringLiteral("ratio <= 3"))));
}

QTEST_MAIN(BenchParse)
#include "bench_parse.moc"
