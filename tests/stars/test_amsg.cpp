// The Stars line parser and the node command table.

#include "stars/amsg.h"
#include "stars/cmdtable.h"
#include "util/lineutil.h"

#include <QRandomGenerator>

#include <QMetaType>
#include <QVariant>
#include <QtTest>

namespace {

// Expected fields of one parsed line; from, to and their parts default to empty.
struct Expect
{
    // A default Expect describes a refused line: not valid, no kind, everything empty. A row in
    // parse_data() therefore sets only what its line adds.
    bool valid = false;
    QString fromTo, body, from, to, fromNode, fromCh, fromFull, toNode, toCh, toFull;
    QString cmd, paramText;
    QStringList params;
    int kind = KindNone;
};

} // namespace

// Lets an Expect travel in a QVariant, as addColumn() and QFETCH need. It stands outside the
// unnamed namespace because the macro specializes a Qt template and works only at global scope.
Q_DECLARE_METATYPE(Expect)

class TestAMsg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultRecord();
    void metaType();
    // A slot named like a test plus _data fills the rows for that test; QTest calls it first and
    // does not count it as a test.
    void parse_data();
    void parse();
    void parseResetsEarlierRecord();
    void headIsWhatParseGives_data();
    void headIsWhatParseGives();
    void longParameterList();
    void paramsMatchItemSplitter();

    void tableLookups();
    void duplicateRows_data();
    void duplicateRows();
    void namesSkipPrefixedRows();
};

void TestAMsg::headIsWhatParseGives_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("plain");
    QTest::newRow("event") << QByteArray("DevA.1>System _ChangedIsBusy 1\n") << true;
    QTest::newRow("reply") << QByteArray("DevA.1>kLindo @SetValue Ok:\n") << true;
    QTest::newRow("ask, no line feed") << QByteArray("a>b X") << true;
    QTest::newRow("no value") << QByteArray("a>b _C\n") << true;
    // val holds the first parameter only, so this line gives 1 and the 2 is left to the full
    // parse.
    QTest::newRow("two values") << QByteArray("a>b _C 1 2\n") << true;
    QTest::newRow("node only") << QByteArray("a>b.c @C 1\n") << true;
    QTest::newRow("sender ending in a dot") << QByteArray("a.>b _C 1\n") << false;
    QTest::newRow("two spaces") << QByteArray("a>b  _C 1\n") << false;
    QTest::newRow("quoted value") << QByteArray("a>b _C \"1\"\n") << false;
    QTest::newRow("tab") << QByteArray("a>b\t_C 1\n") << false;
    QTest::newRow("carriage return") << QByteArray("a>b _C 1\r\n") << false;
    QTest::newRow("no address mark") << QByteArray("ab _C 1\n") << false;
    QTest::newRow("empty sender") << QByteArray(">b _C 1\n") << false;
    // The full parse turns a trailing space into one more, empty parameter, as the rows of
    // parse_data() show.
    QTest::newRow("trailing space") << QByteArray("a>b _C 1 \n") << false;
    QTest::newRow("no command") << QByteArray("a>b\n") << false;
    QTest::newRow("not ASCII") << QByteArray("\xc3\xa9>b _C 1\n") << false;
}

// A line read from its bytes gives what the parse gives, or says it is not plain.
void TestAMsg::headIsWhatParseGives()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, plain);
    const AMsgHead head = AMsgHead::of(line);
    QCOMPARE(head.plain, plain);
    // The full parse may refuse such a line too, as it does a>b without a command, so nothing
    // further can be compared.
    if (!plain)
        return;
    AMsg msg;
    QVERIFY(msg.parse(QString::fromUtf8(line)));
    QCOMPARE(head.kind, msg.kind);
    // Built from pointer and size, so no ending null is needed. Latin-1 is enough because the
    // plain rows hold ASCII only.
    QCOMPARE(QString::fromLatin1(head.fromFull.data(), head.fromFull.size()), msg.fromFull);
    QCOMPARE(QString::fromLatin1(head.cmd.data(), head.cmd.size()), msg.cmd);
    QCOMPARE(QString::fromLatin1(head.val.data(), head.val.size()), msg.val);
}

void TestAMsg::defaultRecord()
{
    const AMsg m;
    QVERIFY(!m.valid);
    QCOMPARE(m.kind, int(KindNone));
    // The id must not start as zero: CmdHello is 0 (see tableLookups()), so a zeroed record would
    // pass for a greeting.
    QCOMPARE(m.cmdId, int(CmdNotFound));
    for (const QString *s :
         {&m.line, &m.fromTo, &m.body, &m.from, &m.to, &m.fromNode, &m.fromCh, &m.fromFull,
          &m.toNode, &m.toCh, &m.toFull, &m.cmd, &m.val, &m.paramText})
        QVERIFY(s->isEmpty());
    QVERIFY(m.params.isEmpty());
}

void TestAMsg::metaType()
{
    // fromName() finds a type only once it has been registered under that name, so this proves
    // that AMsg already is.
    QCOMPARE(QMetaType::fromName("AMsg"), QMetaType::fromType<AMsg>());
    AMsg m;
    QVERIFY(m.parse(QStringLiteral("dev.c>me @GetValue 1 2\n")));
    m.cmdId = CmdGetValue;
    const AMsg copy = QVariant::fromValue(m).value<AMsg>();
    QCOMPARE(copy.fromFull, QStringLiteral("dev.c"));
    QCOMPARE(copy.params, QStringList({"1", "2"}));
    QCOMPARE(copy.cmdId, int(CmdGetValue));
    QCOMPARE(copy.kind, int(KindAns));
}

void TestAMsg::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("debugMessage");
    QTest::addColumn<Expect>("e");

    // e is taken by value and stored with the row, so the code below can change a few fields and
    // pass it again.
    auto row = [](const char *name, const QString &text, Expect e, const QString &debug = {}) {
        QTest::newRow(name) << text << debug << e;
    };

    // An address with nothing behind it is not valid, yet fromTo still shows what was read; from
    // and to stay empty.
    Expect e;
    e.fromTo = "a>b";
    row("address only, line feed", "a>b\n", e);
    row("address only, no line feed", "a>b", e);
    row("address only, carriage return and line feed", "a>b\r\n", e);

    // The line is cut into address and body before the address mark is looked for, so both are
    // filled although the parse fails.
    e = Expect();
    e.fromTo = "ab";
    e.body = " Hello";
    row("no address mark", "ab Hello\n", e);

    e = Expect();
    row("empty line", "", e);
    row("line feed only", "\n", e);
    row("white space only", "  \t \n", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = ">b";
    e.body = " Hello";
    e.to = e.toNode = e.toFull = "b";
    e.cmd = "Hello";
    row("empty sender", ">b Hello\n", e);

    // Only the first dot splits: b.c.d gives node b and channel c.d.
    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a>b.c.d";
    e.body = " X";
    e.from = e.fromNode = e.fromFull = "a";
    e.to = "b.c.d";
    e.toNode = "b";
    e.toCh = "c.d";
    e.toFull = "b.c.d";
    e.cmd = "X";
    row("later dots belong to the channel", "a>b.c.d X\n", e);

    // from and to keep the dot as received; with an empty channel the full name is the bare node.
    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a.>b.";
    e.body = " X";
    e.from = "a.";
    e.fromNode = e.fromFull = "a";
    e.to = "b.";
    e.toNode = e.toFull = "b";
    e.cmd = "X";
    row("trailing dot dropped from full names", "a.>b. X\n", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a.b.c>d";
    e.body = " X";
    e.from = e.fromFull = "a.b.c";
    e.fromNode = "a";
    e.fromCh = "b.c";
    e.to = e.toNode = e.toFull = "d";
    e.cmd = "X";
    row("sender channel with a dot", "a.b.c>d X", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a>b>c";
    e.body = " X";
    e.from = e.fromNode = e.fromFull = "a";
    e.to = e.toNode = e.toFull = "b>c";
    e.cmd = "X";
    row("later address mark belongs to the receiver", "a>b>c X\n", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a>";
    e.body = " X";
    e.from = e.fromNode = e.fromFull = "a";
    e.cmd = "X";
    row("empty receiver", "a> X\n", e);

    // The prefix sets the kind and is not part of cmd. paramText keeps the white space before the
    // first parameter, params do not.
    e = Expect();
    e.valid = true;
    e.kind = KindAns;
    e.fromTo = "dev.ch1>me";
    e.body = " @GetValue 12.5";
    e.from = e.fromFull = "dev.ch1";
    e.fromNode = "dev";
    e.fromCh = "ch1";
    e.to = e.toNode = e.toFull = "me";
    e.cmd = "GetValue";
    e.params = QStringList{"12.5"};
    e.paramText = " 12.5";
    row("reply", "dev.ch1>me @GetValue 12.5\n", e);

    // The space after 3 opens another item, which is empty; val stays 3.
    e = Expect();
    e.valid = true;
    e.kind = KindEvent;
    e.fromTo = "dev>me";
    e.body = " _ChangedValue 3 ";
    e.from = e.fromNode = e.fromFull = "dev";
    e.to = e.toNode = e.toFull = "me";
    e.cmd = "ChangedValue";
    e.params = QStringList{"3", ""};
    e.paramText = " 3 ";
    row("event, trailing space adds an empty parameter", "dev>me _ChangedValue 3 \n", e);

    e.body = " _ChangedValue 3  \t";
    e.paramText = " 3  \t";
    row("trailing white space run adds one empty parameter", "dev>me _ChangedValue 3  \t", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a>b";
    e.body = " Set \"x y\" z";
    e.from = e.fromNode = e.fromFull = "a";
    e.to = e.toNode = e.toFull = "b";
    e.cmd = "Set";
    e.params = QStringList{"x y", "z"};
    e.paramText = " \"x y\" z";
    row("quoted parameter", "a>b Set \"x y\" z\n", e);

    e.body = "\tSet\t\"x y\"   z";
    e.paramText = "\t\"x y\"   z";
    row("tabs and runs of white space", "a>b\tSet\t\"x y\"   z", e);

    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a b>c";
    e.body = " X";
    e.from = e.fromNode = e.fromFull = "a b";
    e.to = e.toNode = e.toFull = "c";
    e.cmd = "X";
    row("quoted address item", "\"a b>c\" X", e);

    // One space is enough to make the line valid: it opens an empty second item, which gives an
    // empty command. Without it, a>b is refused.
    e = Expect();
    e.valid = true;
    e.kind = KindAsk;
    e.fromTo = "a>b";
    e.body = " ";
    e.from = e.fromNode = e.fromFull = "a";
    e.to = e.toNode = e.toFull = "b";
    row("address and one space", "a>b \n", e);

    e.kind = KindAns;
    e.body = " @";
    row("reply prefix alone", "a>b @", e);

    e.body = " @@x";
    e.cmd = "@x";
    row("only the first prefix counts", "a>b @@x", e);

    e.kind = KindEvent;
    e.body = " _@x";
    e.cmd = "@x";
    row("event then reply prefix", "a>b _@x", e);

    // Carriage returns and line feeds are taken out before the split, wherever they stand, so Hel,
    // a return and lo join to Hello.
    e.kind = KindAsk;
    e.body = " Hello";
    e.cmd = "Hello";
    row("carriage returns removed and joined", "a>b Hel\rlo\r\n", e);
    row("line feed inside removed", "a>b\n Hel\nlo", e);

    e.body = " Hello \"x y";
    e.params = QStringList{"x y"};
    e.paramText = " \"x y";
    row("unterminated quote runs to the end", "a>b Hello \"x y\n", e,
        "In a line [ \"x y] item is started from quote but not ended by quote");

    // A quote that closes nothing stays in the value and is only reported by a debug message.
    e.body = " Hello p q\"";
    e.params = QStringList{"p", "q\""};
    e.paramText = " p q\"";
    row("item ending in a quote", "a>b Hello p q\"", e,
        "In a line [ q\"] item is started from not quote but ended by quote");

    e.body = " Hello \"p\"q r";
    e.params = QStringList{"p", "q", "r"};
    e.paramText = " \"p\"q r";
    row("closing quote ends the item", "a>b Hello \"p\"q r", e);

    // The open quote swallows the whole line into the address item, so no body and no command are
    // left.
    e = Expect();
    e.fromTo = "a>b X";
    row("unterminated quote in the address", "\"a>b X", e,
        "In a line [\"a>b X] item is started from quote but not ended by quote");
}

void TestAMsg::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, debugMessage);
    QFETCH(Expect, e);
    // Has to come before parse(). It also fails the test if the message never appears.
    if (!debugMessage.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, debugMessage.toUtf8().constData());

    AMsg m;
    QCOMPARE(m.parse(text), e.valid);
    // line keeps everything but line ends, even leading white space, so it is worked out from the
    // input.
    QString expectedLine = text;
    expectedLine.remove(u'\r').remove(u'\n');
    QCOMPARE(m.valid, e.valid);
    QCOMPARE(m.line, expectedLine);
    QCOMPARE(m.fromTo, e.fromTo);
    QCOMPARE(m.body, e.body);
    QCOMPARE(m.from, e.from);
    QCOMPARE(m.to, e.to);
    QCOMPARE(m.fromNode, e.fromNode);
    QCOMPARE(m.fromCh, e.fromCh);
    QCOMPARE(m.fromFull, e.fromFull);
    QCOMPARE(m.toNode, e.toNode);
    QCOMPARE(m.toCh, e.toCh);
    QCOMPARE(m.toFull, e.toFull);
    QCOMPARE(m.cmd, e.cmd);
    QCOMPARE(m.params, e.params);
    // value(0) gives an empty string for an empty list, which is what val must then be.
    QCOMPARE(m.val, e.params.value(0));
    QCOMPARE(m.paramText, e.paramText);
    QCOMPARE(m.kind, e.kind);
    // Even a known name such as Hello leaves the id unset: looking it up in a table is a separate
    // step.
    QCOMPARE(m.cmdId, int(CmdNotFound));
}

void TestAMsg::parseResetsEarlierRecord()
{
    AMsg m;
    QVERIFY(m.parse(QStringLiteral("dev.c>me.x @GetValue 1 2\n")));
    m.cmdId = CmdGetValue;
    // No address mark, so the parse fails after setting fromTo; whatever the first line left must
    // be gone by then, the id set by hand included.
    QVERIFY(!m.parse(QStringLiteral("nothing\n")));
    QCOMPARE(m.fromTo, QStringLiteral("nothing"));
    QVERIFY(m.from.isEmpty() && m.fromFull.isEmpty() && m.toFull.isEmpty() && m.cmd.isEmpty());
    QVERIFY(m.params.isEmpty() && m.val.isEmpty() && m.paramText.isEmpty());
    QCOMPARE(m.kind, int(KindNone));
    QCOMPARE(m.cmdId, int(CmdNotFound));
}

// A parameter list of a quarter of a million items must parse in linear time;
// a quadratic split would run into the test's time limit.
void TestAMsg::longParameterList()
{
    constexpr int count = 250000;
    QString text = QStringLiteral("dev>me _Many");
    // Four characters is the longer of the two items, so the text never has to grow in the loop.
    text.reserve(text.size() + 4 * count);
    for (int i = 0; i < count; ++i)
        text += i % 2 ? QStringLiteral(" ab") : QStringLiteral(" \"c\"");
    text += u'\n';
    AMsg m;
    QVERIFY(m.parse(text));
    QCOMPARE(m.params.size(), count);
    QCOMPARE(m.params.first(), QStringLiteral("c"));
    QCOMPARE(m.params.last(), QStringLiteral("ab"));
    QCOMPARE(m.cmd, QStringLiteral("Many"));
}

// The parameters must be exactly what repeated takeItem() calls give, for any
// mix of quotes and white space.
void TestAMsg::paramsMatchItemSplitter()
{
    // Random quotes draw debug messages about badly quoted items over and over; this handler drops
    // them.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // The quote is listed twice, so about a third of the characters are quotes, the hard case.
    const QString alphabet = QStringLiteral("a\" \t\"b");
    // A fixed seed gives the same lines at each run, so a failure can be repeated.
    QRandomGenerator random(20240601);
    for (int round = 0; round < 3000; ++round) {
        QString rest;
        const int length = random.bounded(13);
        for (int i = 0; i < length; ++i)
            rest += alphabet.at(random.bounded(int(alphabet.size())));
        QStringList expected;
        QString tail = rest;
        // Relies on takeItem() handing back a shorter rest each time; white space at the end gives
        // one last, empty item.
        while (!tail.isEmpty()) {
            QString item;
            tail = takeItem(tail, item);
            expected.append(item);
        }
        AMsg m;
        // No space is added for an empty rest: it would give one empty parameter where expected
        // has none.
        m.parse(QStringLiteral("a>b C") + (rest.isEmpty() ? QString() : u' ' + rest));
        if (m.params != expected) {
            // QFAIL returns from the function, so the handler is put back first; otherwise later
            // messages would be lost as well.
            qInstallMessageHandler(previous);
            QFAIL(qPrintable(QStringLiteral("params differ for [%1]").arg(rest)));
        }
    }
    qInstallMessageHandler(previous);
}

namespace {

// The two Changed rows stand in the opposite order of their ids (6 before 5), so that names() can
// be seen to follow the order added.
void fillNodeTable(CmdTable &t)
{
    t.add(CmdHello, "Hello", "Answer greeting message");
    t.add(CmdHelp, "Help", "Show help message");
    t.add(CmdIsBusy, "IsBusy", "Answer if kLindo is busy");
    t.add(CmdListNodes, "listnodes", "");
    t.add(CmdGetValue, "GetValue", "");
    t.add(CmdChangedIsBusy, "ChangedIsBusy", "");
    t.add(CmdChangedValue, "ChangedValue", "");
}

} // namespace

void TestAMsg::tableLookups()
{
    CmdTable t;
    QCOMPARE(t.names(), QString());
    QCOMPARE(t.idOf("Hello"), int(CmdNotFound));
    fillNodeTable(t);
    QCOMPARE(t.rows.size(), 7);
    QCOMPARE(t.names(),
             QStringLiteral("Hello Help IsBusy listnodes GetValue ChangedIsBusy ChangedValue"));
    QCOMPARE(t.idOf("Hello"), 0);
    QCOMPARE(t.idOf("Help"), 1);
    QCOMPARE(t.idOf("IsBusy"), 2);
    QCOMPARE(t.idOf("listnodes"), 3);
    QCOMPARE(t.idOf("GetValue"), 4);
    QCOMPARE(t.idOf("ChangedValue"), 5);
    QCOMPARE(t.idOf("ChangedIsBusy"), 6);
    QCOMPARE(t.idOf("help"), int(CmdNotFound));
    // A prefix has to be stripped before the lookup, as the parse does; here it is part of the
    // name.
    QCOMPARE(t.idOf("@GetValue"), int(CmdNotFound));
    QCOMPARE(t.idOf(""), int(CmdNotFound));
    QCOMPARE(t.helpOf("IsBusy"), QStringLiteral("Answer if kLindo is busy"));
    // No help and no such command look alike here; only idOf() tells them apart.
    QCOMPARE(t.helpOf("listnodes"), QString());
    QCOMPARE(t.helpOf("Foo"), QString());
}

void TestAMsg::duplicateRows_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("message");
    QTest::newRow("same id, new name") << 0 << "New"
                                       << "h"
                                       << "Duplicated id 0 New h";
    QTest::newRow("new id, same name") << 9 << "Hello"
                                       << "x"
                                       << "Duplicated msg 9 Hello x";
    // The first row matches by name before the second row's id is looked at.
    QTest::newRow("name of one row, id of a later one") << 1 << "Hello"
                                                        << "z"
                                                        << "Duplicated msg 1 Hello z";
    QTest::newRow("id of one row, name of a later one") << 0 << "Help"
                                                        << ""
                                                        << "Duplicated id 0 Help ";
}

void TestAMsg::duplicateRows()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, help);
    QFETCH(QString, message);
    CmdTable t;
    fillNodeTable(t);
    QTest::ignoreMessage(QtDebugMsg, message.toUtf8().constData());
    t.add(id, name, help);
    // A clash in id or name leaves the table as it was: nothing added, no row replaced.
    QCOMPARE(t.rows.size(), 7);
    QCOMPARE(t.rows.first().name, QStringLiteral("Hello"));
    QCOMPARE(t.rows.first().help, QStringLiteral("Answer greeting message"));
    // The comparison with Help serves as the index: Hello looks at row 0, Help at row 1. New was
    // turned away and is not found.
    QCOMPARE(t.idOf(name), name == "New" ? int(CmdNotFound) : t.rows.at(name == "Help").id);
}

void TestAMsg::namesSkipPrefixedRows()
{
    CmdTable t;
    t.add(1, "a", "");
    t.add(2, "@b", "");
    t.add(3, "_c", "");
    t.add(4, "d_", "");
    // Only the first character counts: @b and _c are left out, d_ is kept.
    QCOMPARE(t.names(), QStringLiteral("a d_"));
    // Left out of the listing, but still found by its full name.
    QCOMPARE(t.idOf("@b"), 2);
}

QTEST_GUILESS_MAIN(TestAMsg)
#include "test_amsg.moc"
