// The shared line helpers: comment detection, the blank-line test, the white-space and
// comma splitters and the file-name suffix rule.

#include "util/lineutil.h"

#include <QDir>
#include <QtTest>

namespace {

// The debug messages takeItem prints for quotes that do not match. The placeholder gets the whole
// text passed in, leading spaces and following items included, and not just the item.
const QString kFromQuote =
    QStringLiteral("In a line [%1] item is started from quote but not ended by quote");
const QString kFromNotQuote =
    QStringLiteral("In a line [%1] item is started from not quote but ended by quote");

} // namespace

// Several slots have the names of the functions they test, so the calls inside them need the
// leading :: to reach the global function instead of the slot.
class TestLineUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitComment_data();
    void splitComment();
    void isBlankLine_data();
    void isBlankLine();
    void takeItem_data();
    void takeItem();
    void takeItemWalksAMessageLine();
    void takeCsvItem_data();
    void takeCsvItem();
    void fileNameWithSuffix_data();
    void fileNameWithSuffix();
    void echoText_data();
    void echoText();
};

void TestLineUtil::splitComment_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    // Counts just in rows with found set; in the others the function must leave its comment
    // argument alone.
    QTest::addColumn<QString>("comment");

    QTest::newRow("key value comment") << "KEY value # note"
                                       << "KEY value " << true << " note";
    QTest::newRow("empty line") << ""
                                << "" << false << "";
    QTest::newRow("no mark") << "KEY value"
                             << "KEY value" << false << "";
    QTest::newRow("lone mark") << "#"
                               << "" << true << "";
    QTest::newRow("mark first") << "# all of it"
                                << "" << true << " all of it";
    // Later marks belong to the comment, so "a#b#c" splits into "a" and "b#c".
    QTest::newRow("first mark counts") << "a#b#c"
                                       << "a" << true << "b#c";
    QTest::newRow("mark between double quotes") << "KEY \"a#b\""
                                                << "KEY \"a#b\"" << false << "";
    QTest::newRow("mark between apostrophes") << "'#'"
                                              << "'#'" << false << "";
    // The apostrophe in "it's" opens a quotation that nothing closes, so the mark after it is
    // ordinary text and the line stays whole.
    QTest::newRow("apostrophe leaves flag on") << "it's # x"
                                               << "it's # x" << false << "";
    // Both quote characters switch one and the same flag. The double quote turns it on and the
    // apostrophe turns it off, so the mark that follows starts a comment.
    QTest::newRow("apostrophe closes double quote") << "\"x' # c"
                                                    << "\"x' " << true << " c";
    QTest::newRow("closed quotes then mark") << "'a'#c"
                                             << "'a'" << true << "c";
    // An open quotation runs to the end of the line and shields each mark in it.
    QTest::newRow("unbalanced quote") << "\"open # a # b"
                                      << "\"open # a # b" << false << "";
    // The spaces on both sides of the mark are kept; trimming is left to the caller.
    QTest::newRow("nothing trimmed") << "  a  #  b  "
                                     << "  a  " << true << "  b  ";
}

void TestLineUtil::splitComment()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, comment);

    // A value that no row expects, so that an argument left alone differs from one set to an empty
    // comment, as the lone mark does.
    const QString untouched = QStringLiteral("untouched");
    QString gotComment = untouched;
    QCOMPARE(::splitComment(line, gotComment), text);
    QCOMPARE(gotComment, found ? comment : untouched);
    // The variant without a comment argument must cut at the same place.
    QCOMPARE(removeComment(line), text);
}

void TestLineUtil::isBlankLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces") << "    " << true;
    QTest::newRow("ascii white space") << " \t\r\n\v\f" << true;
    // Blankness goes by Unicode white space, which takes in the no-break and the ideographic
    // space. takeItem is narrower and does not separate at a no-break space.
    QTest::newRow("no-break space") << QStringLiteral("\u00a0\u3000") << true;
    // The comment is cut off before the test for blankness, so a line with nothing else counts as
    // blank.
    QTest::newRow("spaces and comment") << "   # a comment" << true;
    QTest::newRow("lone mark") << "#" << true;
    QTest::newRow("one character") << "x" << false;
    QTest::newRow("text before comment") << "  x # c" << false;
    // A quoted mark starts no comment, so the line keeps three characters and is not blank.
    QTest::newRow("mark between apostrophes") << "'#'" << false;
    QTest::newRow("mark between double quotes") << "\"#\"" << false;
    // The quotes themselves are characters of the line, even with nothing between them.
    QTest::newRow("empty quotes") << "\"\"" << false;
}

void TestLineUtil::isBlankLine()
{
    QFETCH(QString, line);
    QFETCH(bool, blank);
    QCOMPARE(::isBlankLine(line), blank);
}

void TestLineUtil::takeItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("message"); // the expected debug line, empty for none

    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("spaces and tabs") << "  \t \t"
                                     << ""
                                     << ""
                                     << "";
    // With the no-break space row below, this marks out the separators: these six ASCII characters
    // end an item, and other Unicode spaces belong to it.
    QTest::newRow("all six white-space characters") << " \t\n\v\f\r"
                                                    << ""
                                                    << ""
                                                    << "";
    // Leading white space is skipped but the separator after the item is not consumed. The next
    // call skips it, as the following row shows.
    QTest::newRow("leading spaces skipped, rest keeps its space") << "  abc def"
                                                                  << "abc"
                                                                  << " def"
                                                                  << "";
    QTest::newRow("second call on the rest") << " def"
                                             << "def"
                                             << ""
                                             << "";
    QTest::newRow("tab separates") << "a\tb"
                                   << "a"
                                   << "\tb"
                                   << "";
    QTest::newRow("no-break space is not a separator")
        << QStringLiteral("a\u00a0b c") << QStringLiteral("a\u00a0b") << " c"
        << "";
    QTest::newRow("non-ascii item")
        << QStringLiteral("日本 語") << QStringLiteral("日本") << QStringLiteral(" 語") << "";
    QTest::newRow("quoted keeps inner space") << "\"a b\" c"
                                              << "a b"
                                              << " c"
                                              << "";
    QTest::newRow("quoted keeps mark") << "\"a # b\""
                                       << "a # b"
                                       << ""
                                       << "";
    // A closing quote ends the item without a separator, so what follows is the start of the next
    // item.
    QTest::newRow("rest right after closing quote") << "\"ab\"cd ef"
                                                    << "ab"
                                                    << "cd ef"
                                                    << "";
    QTest::newRow("empty quotes") << "\"\"x"
                                  << ""
                                  << "x"
                                  << "";
    // Doubling does not stand for a quote here, unlike in takeCsvItem: the second quote closes the
    // item and the third opens the next one.
    QTest::newRow("doubled quote is no escape") << "\"a\"\"b\""
                                                << "a"
                                                << "\"b\""
                                                << "";
    // A quote in the middle of an unquoted item is plain text and gives no message; one at its end
    // does, as the last two rows show.
    QTest::newRow("quote inside unquoted item") << "a\"b c"
                                                << "a\"b"
                                                << " c"
                                                << "";
    // The item runs to the end of the text without its opening quote, and the mismatch is reported
    // but does not stop the parse.
    QTest::newRow("unterminated quote") << "\"a b"
                                        << "a b"
                                        << "" << kFromQuote.arg(QStringLiteral("\"a b"));
    QTest::newRow("unterminated quote keeps trailing space")
        << "  \"x y "
        << "x y "
        << "" << kFromQuote.arg(QStringLiteral("  \"x y "));
    // The quote opens an item and the text ends, so the item is empty and the rest too.
    QTest::newRow("lone quote") << "\""
                                << ""
                                << "" << kFromQuote.arg(QStringLiteral("\""));
    QTest::newRow("quote at end of text") << "ab\""
                                          << "ab\""
                                          << "" << kFromNotQuote.arg(QStringLiteral("ab\""));
    // The quote stays in the item, which ends at the space. The message still quotes the whole
    // text, the leading space and cd included.
    QTest::newRow("quote at end of item, more follows")
        << " ab\" cd"
        << "ab\""
        << " cd" << kFromNotQuote.arg(QStringLiteral(" ab\" cd"));
}

void TestLineUtil::takeItem()
{
    QFETCH(QString, text);
    QFETCH(QString, item);
    QFETCH(QString, rest);
    QFETCH(QString, message);

    // The expected message has to be announced before the call. The test then fails if it does not
    // arrive, which checks its text as well as its presence.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, message.toUtf8().constData());
    // The old value must be replaced even where the item is empty, so that a caller may reuse its
    // variable.
    QString gotItem = QStringLiteral("stale");
    QCOMPARE(::takeItem(text, gotItem), rest);
    QCOMPARE(gotItem, item);
}

// The message parser's way of calling it: again and again on the returned rest.
void TestLineUtil::takeItemWalksAMessageLine()
{
    QString rest = QStringLiteral("term1>kLindo  @GetValue \"1 2\"\t-5");
    QStringList items;
    // Each call shortens the rest: first "  @GetValue ..." remains, then the quoted item, then
    // "\t-5", then nothing. Text ending in white space would add an empty last item, since
    // takeItem returns one for spaces alone.
    while (!rest.isEmpty()) {
        QString item;
        rest = ::takeItem(rest, item);
        items << item;
    }
    QCOMPARE(items, (QStringList{"term1>kLindo", "@GetValue", "1 2", "-5"}));
}

void TestLineUtil::takeCsvItem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("rest");

    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("leading comma") << ",b"
                                   << ""
                                   << "b";
    // One comma is consumed per call, so the rest "," still stands for a further empty field.
    QTest::newRow("two commas") << ",,"
                                << ""
                                << ",";
    QTest::newRow("a comma b") << "a,b"
                               << "a"
                               << "b";
    QTest::newRow("only the first comma") << "a,b,c"
                                          << "a"
                                          << "b,c";
    QTest::newRow("no comma") << "a"
                              << "a"
                              << "";
    // The result equals that of "a" without a comma, so an empty rest does not tell the caller
    // whether an empty last field follows.
    QTest::newRow("trailing comma") << "a,"
                                    << "a"
                                    << "";
    // Spaces are part of a field in CSV, so they are not trimmed on either side of the comma.
    QTest::newRow("spaces kept") << " a , b"
                                 << " a "
                                 << " b";
    // Between the outer quotes the comma is text and the doubled quote yields one quote. The field
    // is thus x,"y and the comma after the closing quote separates it from z.
    QTest::newRow("quoted comma and doubled quote") << "\"x,\"\"y\",z"
                                                    << "x,\"y"
                                                    << "z";
    // After the closing quote, everything up to the next comma is skipped: def goes, the comma is
    // consumed and ghi is left.
    QTest::newRow("text after closing quote dropped") << "\"abc\"def,ghi"
                                                      << "abc"
                                                      << "ghi";
    QTest::newRow("quoted to the end") << "\"abc\""
                                       << "abc"
                                       << "";
    QTest::newRow("quoted then trailing comma") << "\"abc\","
                                                << "abc"
                                                << "";
    // With no comma after the closing quote, the skipping runs to the end of the text.
    QTest::newRow("quoted, nothing after, no comma") << "\"a\"x"
                                                     << "a"
                                                     << "";
    QTest::newRow("empty quoted") << "\"\",x"
                                  << ""
                                  << "x";
    QTest::newRow("empty quoted at end") << "\"\""
                                         << ""
                                         << "";
    // Of the four quotes the first opens the field, the middle two give one quote character and
    // the last closes it.
    QTest::newRow("only a doubled quote") << "\"\"\"\",x"
                                          << "\""
                                          << "x";
    // Without a closing quote no comma can separate, so the whole remainder becomes one field, and
    // unlike takeItem no message is expected.
    QTest::newRow("unterminated takes the commas") << "\"a,b,c"
                                                   << "a,b,c"
                                                   << "";
    QTest::newRow("lone quote") << "\""
                                << ""
                                << "";
    // Quoting counts only when the quote is the first character. After a space it is ordinary
    // text, so the field ends at the comma inside the quotes.
    QTest::newRow("space before quote makes it unquoted") << " \"a,b\",c"
                                                          << " \"a"
                                                          << "b\",c";
}

void TestLineUtil::takeCsvItem()
{
    QFETCH(QString, text);
    QFETCH(QString, item);
    QFETCH(QString, rest);

    QString gotItem = QStringLiteral("stale");
    // The data columns follow the call: rest is the return value and item is what the reference
    // argument holds afterwards.
    QCOMPARE(::takeCsvItem(text, gotItem), rest);
    QCOMPARE(gotItem, item);
}

void TestLineUtil::fileNameWithSuffix_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("keepOwnSuffix");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QString>("expected");

    // Relative names are completed with the current directory, so the expected values are built
    // from it and do not depend on where the test runs.
    const QString cwd = QDir::currentPath();
    QTest::newRow("suffix replaced") << "/data/modes.txt" << false << true << "/data/modes.csv";
    QTest::newRow("suffix added, current directory")
        << "modes" << false << true << cwd + "/modes.csv";
    // Just the part after the last dot is replaced: a.b.c becomes a.b.csv.
    QTest::newRow("only the last suffix") << "a.b.c" << false << true << cwd + "/a.b.csv";
    // The dot of v1.2 lies before the last slash and must not be taken for the start of a suffix;
    // modes has none and gets one.
    QTest::newRow("dot in directory is no suffix")
        << "/data/v1.2/modes" << false << true << "/data/v1.2/modes.csv";
    QTest::newRow("relative subdirectory") << "sub/m.txt" << false << true << cwd + "/sub/m.csv";
    // The root directory already ends in a slash, and the result must not get a second one.
    QTest::newRow("in the root directory") << "/m.txt" << false << true << "/m.csv";
    QTest::newRow("upper-case suffix replaced") << "/data/m.CSV" << false << true << "/data/m.csv";
    // With keepOwnSuffix the given suffix is a default: x.txt stays as it is, while x in the next
    // row becomes x.csv.
    QTest::newRow("own suffix kept") << "x.txt" << true << true << cwd + "/x.txt";
    QTest::newRow("no own suffix to keep") << "x" << true << true << cwd + "/x.csv";
    // Without absolute the directory is dropped from the result, not made relative to the current
    // one.
    QTest::newRow("file name only") << "/data/modes.txt" << false << false << "modes.csv";
    QTest::newRow("file name only, own suffix") << "/data/x.txt" << true << false << "x.txt";
}

void TestLineUtil::fileNameWithSuffix()
{
    QFETCH(QString, fileName);
    QFETCH(bool, keepOwnSuffix);
    QFETCH(bool, absolute);
    QFETCH(QString, expected);
    // The suffix is passed without its dot, which the function adds.
    QCOMPARE(::fileNameWithSuffix(fileName, QStringLiteral("csv"), keepOwnSuffix, absolute),
             expected);
}

// The last row puts a surrogate pair across the bound: after kMaxEchoChars - 1 letters its first
// half is the last unit that fits and its second half the first that does not. A plain cut would
// leave half a character, so the cut moves one unit forward.
void TestLineUtil::echoText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("echo");
    const QString full(kMaxEchoChars, u'a');
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << "High"
                           << "High";
    // Text of exactly kMaxEchoChars units is returned unchanged; with one more, it is cut and
    // marked with dots.
    QTest::newRow("at the bound") << full << full;
    QTest::newRow("one more") << full + u'b' << full + "...";
    // The dots come on top of the bound, so the longest echo has kMaxEchoChars + 3 units however
    // long the text is.
    QTest::newRow("a mebibyte") << QString(1024 * 1024, u'x')
                                << QString(kMaxEchoChars, u'x') + "...";
    // U+1F600 as a surrogate pair across the bound: both halves go.
    QTest::newRow("pair across the bound")
        << QString(kMaxEchoChars - 1, u'a') + QString::fromUtf8("\xf0\x9f\x98\x80") + u'z'
        << QString(kMaxEchoChars - 1, u'a') + "...";
}

void TestLineUtil::echoText()
{
    QFETCH(QString, text);
    QFETCH(QString, echo);
    QCOMPARE(::echoText(text), echo);
}

// The helpers work on strings alone, so the test runs without a GUI application and needs no
// display.
QTEST_GUILESS_MAIN(TestLineUtil)
#include "test_lineutil.moc"
