// Reading and writing of the mode definition file, without any widget.

#include "modes/modesfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty array when the file can't be opened, so a caller can't tell a missing file from
// an empty one. A test that depends on the contents has to check for that first.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

ModesFileData readBytes(const QByteArray &bytes)
{
    // QBuffer takes a pointer to a non-const array and does not own it, so the copy is declared
    // first and outlives the buffer. Opening without the Text flag passes CRLF through unchanged.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readModesData(&buffer);
}

// "name=id" per mode, so that a table row shows names and ids together.
QStringList modeTexts(const QList<ModeColumn> &modes)
{
    QStringList texts;
    for (const ModeColumn &mode : modes)
        texts << mode.name + u'=' + mode.id;
    return texts;
}

// "id|name|group|driver|ch|value|value..." per row.
QStringList rowTexts(const QList<DefRow> &rows)
{
    // An empty field still takes its place, so a row without a channel shows two bars side by
    // side, as in "FilterDrv||2".
    QStringList texts;
    for (const DefRow &row : rows)
        texts << (QStringList{row.id, row.name, row.group, row.driver, row.ch} + row.values)
                     .join(u'|');
    return texts;
}

const QByteArray kHeader = "MODE_NAME,,,,,,A,B\nDEF_ID,ID,Name,Group,Driver,Ch,a,b\n";

} // namespace

// Checks the path of a mode file in both directions, mostly on byte arrays in memory. Reading goes
// in two steps: readModesData() collects the raw lines, then selectModes() and selectDefRows()
// turn them into modes and channel rows, the second needing the number of modes found by the
// first. Writing goes through composeModesFile(), with saveModesFileTo() putting the result on
// disk. The later tests use loadModesBytes(), which also keeps line numbers, so that repeated
// addresses, values that aren't numbers and bad tolerances can be traced to their line.
class TestModesFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void missingRowsSplitIntoOneEmptyItem();
    void roundTripOfExample();
    void write_data();
    void write();
    void refusal_data();
    void refusal();
    void unwritablePathFails();
    void whatCannotWork_data();
    void whatCannotWork();
    void toleranceRows_data();
    void toleranceRows();
    void toleranceRowsWrittenBack();
};

void TestModesFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("collected"); // rows whose first item read DEF

    const QStringList ab{"A=a", "B=b"};

    // The macro is joined to the path as adjacent literals, so the build has to define it as a
    // quoted string.
    QTest::newRow("example") << readAll(QStringLiteral(QUARVEL_TEST_DATA "/modes/example.csv"))
                             << QStringList{"Low=L", "High=H"}
                             << QStringList{"1|Slit width|G1|SlitDrv|Width|0.5|1.2",
                                            "2|Slit height|G1|SlitDrv|Height|0.5|NO",
                                            "3|Filter|G2|FilterDrv||2|3"}
                             << 3;
    // Five commas before the first name put it in item 5: its identifier is then
    // item 5 of the DEF_ID row, and the values still come from items 6 and 7.
    QTest::newRow("name in item 5")
        << QByteArray("MODE_NAME,,,,,Low,High\nDEF_ID,ID,Name,Group,Driver,Ch,L,H\n"
                      "DEF,1,w,G1,D,X,0.5,1.2\n")
        << QStringList{"Low=Ch", "High=L"} << QStringList{"1|w|G1|D|X|0.5|1.2"} << 1;
    QTest::newRow("lower-case and mixed-case def")
        << kHeader + "def,1,n,g,d,c,1,2\nDeF,2,n,g,d,c,3,4\n"
        << ab << QStringList{"1|n|g|d|c|1|2", "2|n|g|d|c|3|4"} << 2;
    QTest::newRow("lower-case mode_name and def_id")
        << QByteArray("mode_name,,,,,,A\ndef_id,,,,,,a\nDEF,1,n,g,d,c,1\n") << QStringList{"A=a"}
        << QStringList{"1|n|g|d|c|1"} << 1;
    // The first item is not trimmed: " DEF" is not DEF, and the line isn't even collected.
    QTest::newRow("leading space before DEF") << kHeader + " DEF,1,n,g,d,c,1,2\n"
                                              << ab << QStringList{} << 0;
    // Collecting and selecting differ here: the quoted item counts as a DEF line, but no channel
    // row comes of it.
    QTest::newRow("quoted DEF") << kHeader + "\"DEF\",1,n,g,d,c,1,2\n" << ab << QStringList{} << 1;
    // The empty name in item 7 makes no mode, which leaves two. Rows are cut by that count, so the
    // values are items 6 and 7, here 1 and 2, although the name B stands in item 8.
    QTest::newRow("mode name gap")
        << QByteArray("MODE_NAME,,,,,,A,,B\nDEF_ID,,,,,,a,x,b\nDEF,1,n,g,d,c,1,2,3\n")
        << QStringList{"A=a", "B=b"} << QStringList{"1|n|g|d|c|1|2"} << 1;
    // B and C are dropped because the DEF_ID row ends at item 6. The row then needs only one
    // value.
    QTest::newRow("names without identifier column")
        << QByteArray("MODE_NAME,,,,,,A,B,C\nDEF_ID,,,,,,a\nDEF,1,n,g,d,c,1\n")
        << QStringList{"A=a"} << QStringList{"1|n|g|d|c|1"} << 1;
    // Unlike the case above, the sixth comma gives the DEF_ID row an item 6. It is empty but
    // present, and that is enough for a mode.
    QTest::newRow("empty identifier still makes a mode")
        << QByteArray("MODE_NAME,,,,,,A\nDEF_ID,,,,,,\nDEF,1,n,g,d,c,1\n") << QStringList{"A="}
        << QStringList{"1|n|g|d|c|1"} << 1;
    // Two modes need 6 + 2 = 8 items. The first row has seven and is skipped, the second has ten
    // and loses its last two; both still count as collected.
    QTest::newRow("too few items skipped, extra items dropped")
        << kHeader + "DEF,1,n,g,d,c,1\nDEF,2,n,g,d,c,1,2,3,4\n"
        << ab << QStringList{"2|n|g|d|c|1|2"} << 2;
    QTest::newRow("only comments") << QByteArray("COMMENT,,,,x\nCOMMENT,a,b\n# hello\n\n")
                                   << QStringList{} << QStringList{} << 0;
    // With no modes the need falls to 6 + 0 items: the row with five is skipped, and the 7 in the
    // last row is dropped.
    QTest::newRow("no mode rows: six items suffice")
        << QByteArray("DEF,1,n,g,d,c\nDEF,2,n,g,d\nDEF,3,n,g,d,c,7\n") << QStringList{}
        << QStringList{"1|n|g|d|c", "3|n|g|d|c"} << 3;
    // The DEF row comes before the mode rows that decide its width, so rows can be cut only after
    // the whole input has been read.
    QTest::newRow("last mode and id rows count, in any order")
        << QByteArray("DEF,1,n,g,d,c,1,2\nMODE_NAME,,,,,,X\nDEF_ID,,,,,,x\n"
                      "MODE_NAME,,,,,,A,B\nDEF_ID,,,,,,a,b\n")
        << ab << QStringList{"1|n|g|d|c|1|2"} << 1;
    // If the mark stayed in the first item, MODE_NAME would not be recognised and no mode would be
    // found.
    QTest::newRow("byte-order mark and CRLF")
        << QByteArray("\xEF\xBB\xBFMODE_NAME,,,,,,A\r\nDEF_ID,,,,,,a\r\nDEF,1,n,g,d,c,1\r\n")
        << QStringList{"A=a"} << QStringList{"1|n|g|d|c|1"} << 1;
    QTest::newRow("no line end at the end")
        << QByteArray("MODE_NAME,,,,,,A\nDEF_ID,,,,,,a\nDEF,1,n,g,d,c,1") << QStringList{"A=a"}
        << QStringList{"1|n|g|d|c|1"} << 1;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{} << 0;

    // Each byte value occurs four times, commas and line feeds among them, so the content does
    // split into lines and items. The letters DEF occur only inside the run of the alphabet, never
    // as a first item.
    QByteArray binary;
    for (int i = 0; i < 4; ++i) {
        for (int b = 1; b < 256; ++b)
            binary.append(char(b));
        binary.append('\0');
    }
    QTest::newRow("binary content") << binary << QStringList{} << QStringList{} << 0;
    // The lengths 5 and 18 are given because a zero byte would otherwise end the literal; they
    // must be changed along with the text. The zero byte is kept as a character, while the lone
    // 0xFF, not valid UTF-8, becomes U+FFFD.
    QTest::newRow("binary inside a row")
        << QByteArray("\x01\x80\xC0\x00\n", 5) + kHeader + QByteArray("DEF,1,\0,g,d,c,\xFF,2\n", 18)
        << ab << QStringList{QStringLiteral("1|%1|g|d|c|%2|2").arg(QChar(0), QChar(0xFFFD))} << 1;

    constexpr int kColumns = 2000;
    // Five commas here and one more before each name put M0 in item 6, level with i0 and the first
    // value.
    QByteArray wideNames = "MODE_NAME,,,,,";
    QByteArray wideIds = "DEF_ID,ID,Name,Group,Driver,Ch";
    QByteArray wideRow = "DEF,1,n,g,d,c";
    QStringList wideModes;
    QStringList wideValues{"1", "n", "g", "d", "c"};
    for (int k = 0; k < kColumns; ++k) {
        const QByteArray number = QByteArray::number(k);
        wideNames += ",M" + number;
        wideIds += ",i" + number;
        wideRow += "," + number;
        wideModes << QStringLiteral("M%1=i%1").arg(k);
        wideValues << QString::number(k);
    }
    QTest::newRow("2000 columns") << wideNames + '\n' + wideIds + '\n' + wideRow + '\n'
                                  << wideModes << QStringList{wideValues.join(u'|')} << 1;
}

void TestModesFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, rows);
    QFETCH(int, collected);

    const ModesFileData data = readBytes(file);
    // The modes come first, since their number tells selectDefRows() how many values a row must
    // hold.
    const QList<ModeColumn> created = selectModes(data);
    QCOMPARE(modeTexts(created), modes);
    QCOMPARE(rowTexts(selectDefRows(data, int(created.size()))), rows);
    QCOMPARE(data.defLines.size(), collected);
}

void TestModesFile::missingRowsSplitIntoOneEmptyItem()
{
    const ModesFileData data = readBytes("DEF,1,n,g,d,c\n");
    // A row that never came is a list of one empty item, as splitting an empty string gives, not
    // an empty list. Testing such a list with isEmpty() would not reveal that the row is absent.
    QCOMPARE(data.modeLine, QStringList{QString()});
    QCOMPARE(data.idLine, QStringList{QString()});
    QCOMPARE(data.defLines, QStringList{"DEF,1,n,g,d,c"});
}

void TestModesFile::roundTripOfExample()
{
    const QByteArray original = readAll(QStringLiteral(QUARVEL_TEST_DATA "/modes/example.csv"));
    // Stops here if the example could not be read, rather than going on to compare with nothing.
    QVERIFY(!original.isEmpty());
    const ModesFileData data = readBytes(original);
    const QList<ModeColumn> modes = selectModes(data);
    const ModesFileContent content{modes, selectDefRows(data, int(modes.size()))};

    QByteArray composed;
    QVERIFY(composeModesFile(content, &composed));
    // The comparison is byte for byte, so the example has to be kept in exactly the form the
    // writer produces, with its comment lines, group separators and line ends.
    QCOMPARE(composed, original);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.csv"));
    QString error;
    QVERIFY(saveModesFileTo(path, content, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(readAll(path), original);
    // Saving again over the file replaces it whole.
    QVERIFY(saveModesFileTo(path, content, &error));
    QCOMPARE(readAll(path), original);
}

// A "#" line goes before a row whose group differs from that of the row above, and the group
// before the first row counts as empty. With "", "", "G" only the third row gets one; with G1, G2,
// G1 all three do.
void TestModesFile::write_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QByteArray>("body"); // the lines after the four header lines

    QTest::newRow("first group empty gets no #")
        << QStringList{"", "", "G"}
        << QByteArray("DEF,1,n,,d,c,NO\nDEF,2,n,,d,c,NO\n#\n"
                      "DEF,3,n,G,d,c,NO\n");
    QTest::newRow("a group coming back starts again")
        << QStringList{"G1", "G2", "G1"}
        << QByteArray("#\nDEF,1,n,G1,d,c,NO\n#\nDEF,2,n,G2,d,c,NO\n#\nDEF,3,n,G1,d,c,NO\n");
    QTest::newRow("no channels") << QStringList{} << QByteArray();
}

void TestModesFile::write()
{
    QFETCH(QStringList, groups);
    QFETCH(QByteArray, body);

    ModesFileContent content;
    // A single mode, so each channel below must carry exactly one value.
    content.modes = {{QStringLiteral("Only"), QStringLiteral("o")}};
    for (int i = 0; i < groups.size(); ++i) {
        content.defs.append({QString::number(i + 1),
                             QStringLiteral("n"),
                             groups.at(i),
                             QStringLiteral("d"),
                             QStringLiteral("c"),
                             {QStringLiteral("NO")}});
    }
    QByteArray bytes;
    QVERIFY(composeModesFile(content, &bytes));
    // Held as text and converted, because the expected file is UTF-8 without a byte-order mark.
    // These four lines come out even when there are no channels.
    const QByteArray header =
        QStringLiteral("COMMENT,,,,Stars上の呼称\n"
                       "COMMENT,ID定義,名前/説明,グループ,ドライバ,チャンネル,"
                       "モード名\nMODE_NAME,,,,,,Only\n"
                       "DEF_ID,ID,Name,Group,Driver,Ch,o\n")
            .toUtf8();
    QCOMPARE(bytes, header + body);
}

void TestModesFile::refusal_data()
{
    // Index of the channel to spoil, and also the row the error must report; -1 stands for an
    // error that belongs to a mode and not to a channel.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field"); // "value" (mode 1), a channel field, or "mode name"
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    const QString tail = QStringLiteral(" holds a comma or a line break.");
    QTest::newRow("comma in a value") << 1 << "value"
                                      << "1,5" << int(ModesFileError::BadItem)
                                      << "Can't save: the value of [ch2] in mode [High]" + tail;
    QTest::newRow("LF in a value") << 0 << "value"
                                   << "1\n5" << int(ModesFileError::BadItem)
                                   << "Can't save: the value of [ch1] in mode [High]" + tail;
    QTest::newRow("CR in a value") << 0 << "value"
                                   << "1\r" << int(ModesFileError::BadItem)
                                   << "Can't save: the value of [ch1] in mode [High]" + tail;
    QTest::newRow("comma in a name")
        << 1 << "Name"
        << "a,b" << int(ModesFileError::BadItem) << "Can't save: the Name of [ch2]" + tail;
    QTest::newRow("comma in a mode name")
        << -1 << "mode name"
        << "Hi,gh" << int(ModesFileError::BadItem) << "Can't save: the name of mode [Hi,gh]" + tail;
    // No branch in refusal() matches "count", so its last one runs and removes a value: ch2 keeps
    // one value for two modes.
    QTest::newRow("missing value") << 1 << "count"
                                   << "" << int(ModesFileError::ValueCount)
                                   << "Can't save: [ch2] does not hold one value per mode.";
}

void TestModesFile::refusal()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, message);

    ModesFileContent content;
    content.modes = {{QStringLiteral("Low"), QStringLiteral("L")},
                     {QStringLiteral("High"), QStringLiteral("H")}};
    // The messages name a channel by its id, as in [ch2], which works here even though that
    // channel has an empty Ch.
    content.defs = {{"ch1", "n", "g", "d", "c", {"1", "2"}},
                    {"ch2", "n", "g", "d", "", {"3", "4"}}};
    // Values are spoiled at index 1, the mode High, which is why the expected messages name that
    // mode.
    if (field == u"value")
        content.defs[row].values[1] = text;
    else if (field == u"Name")
        content.defs[row].name = text;
    else if (field == u"mode name")
        content.modes[1].name = text;
    else
        content.defs[row].values.removeLast();

    // A marker that shows a refused compose leaves the caller's array alone instead of handing
    // back half a file.
    QByteArray bytes = "untouched";
    ModesFileError error;
    QVERIFY(!composeModesFile(content, &bytes, &error));
    QCOMPARE(bytes, QByteArray("untouched"));
    QCOMPARE(int(error.kind), kind);
    QCOMPARE(error.row, row);
    QCOMPARE(error.message(), message);

    // On disk, the file that was there stays as it was.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("modes.csv"));
    {
        // The inner block closes the file, so its contents are written out before the save is
        // tried.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
    }
    QString logLine;
    ModesFileError detail;
    QVERIFY(!saveModesFileTo(path, content, &logLine, &detail));
    QCOMPARE(logLine, message);
    QCOMPARE(int(detail.kind), kind);
    QCOMPARE(readAll(path), QByteArray("old contents\n"));
    // The listing also shows that a refused save leaves no temporary file beside the old one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"modes.csv"});
}

void TestModesFile::unwritablePathFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The missing folder makes the write fail although the content itself is valid, so the error
    // kind must be CannotWrite and the folder must not be created for it.
    const QString path = dir.filePath(QStringLiteral("no-such-dir/modes.csv"));
    ModesFileContent content;
    content.modes = {{QStringLiteral("A"), QStringLiteral("a")}};
    content.defs = {{"1", "n", "g", "d", "c", {"1"}}};
    QString error;
    ModesFileError detail;
    QVERIFY(!saveModesFileTo(path, content, &error, &detail));
    QCOMPARE(int(detail.kind), int(ModesFileError::CannotWrite));
    QCOMPARE(error, QStringLiteral("Can't write CSV file [%1].").arg(path));
    QVERIFY(!QFile::exists(path));
}

void TestModesFile::whatCannotWork_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("repeated");   // "address:line,line..."
    QTest::addColumn<QStringList>("nonNumbers"); // "line|mode|value"

    const QStringList none;
    // Negative zero and 1e-310, which is below the smallest normal double, both pass as numbers.
    QTest::newRow("clean") << kHeader + "DEF,1,n,g,D,x,1,2\nDEF,2,n,g,D,y,-0,1e-310\n"
                           << none << none;
    // The "#" line counts as a line of the file, so the two rows are at 3 and 5, not 3 and 4.
    QTest::newRow("twice, lines as in the file")
        << kHeader + "DEF,1,n,g,MirrorDrv,Height,1,2\n#\nDEF,2,n,g,MirrorDrv,Height,1,2\n"
        << QStringList{"MirrorDrv.Height:3,5"} << none;
    QTest::newRow("in the order of the first row")
        << kHeader + "DEF,1,n,g,B,x,1,2\nDEF,2,n,g,A,x,1,2\nDEF,3,n,g,A,x,1,2\n"
                     "DEF,4,n,g,B,x,1,2\nDEF,5,n,g,B,x,1,2\n"
        << QStringList{"B.x:3,6,7", "A.x:4,5"} << none;
    // Addresses are compared as joined text: driver D with channel c and driver D.c with no
    // channel both read "D.c". An empty channel adds no dot.
    QTest::newRow("the driver alone holding the channel")
        << kHeader + "DEF,1,n,g,D,c,1,2\nDEF,2,n,g,D.c,,1,2\n"
        << QStringList{"D.c:3,4"} << none;
    QTest::newRow("letter case, channel or none differ")
        << kHeader + "DEF,1,n,g,D,c,1,2\nDEF,2,n,g,d,c,1,2\nDEF,3,n,g,D,C,1,2\nDEF,4,n,g,D,,1,2\n"
        << none << none;
    QTest::newRow("a skipped row is no channel")
        << kHeader + "DEF,1,n,g,D,c,1\nxyz\nDEF,2,n,g,D,c,1,2\nDEF,3,n,g,D,c,1,2\n"
        << QStringList{"D.c:5,6"} << none;
    // Accepting whatever a number parser takes is not enough: nan and inf are refused, as is
    // 1e400, which overflows a double. An empty value and hexadecimal are refused too. Lower-case
    // "no" is reported, unlike the "NO" of the next case, so the marker depends on letter case.
    QTest::newRow("not numbers, in file and mode order")
        << kHeader + "DEF,1,n,g,D,a,abc,nan\nDEF,2,n,g,D,b,1,inf\nDEF,3,n,g,D,c,1e400,\n"
                     "DEF,4,n,g,D,d,0x10,no\n"
        << none
        << QStringList{"3|A|abc", "3|B|nan", "4|B|inf", "5|A|1e400", "5|B|", "6|A|0x10", "6|B|no"};
    QTest::newRow("not in use is no value") << kHeader + "DEF,1,n,g,D,a,NO,Not Use\n"
                                            << none << none;
    // A leading plus, a missing digit before the point, a capital E and a leading space are all
    // accepted.
    QTest::newRow("numbers as devices write them")
        << kHeader + "DEF,1,n,g,D,a,+.5,1E+05\nDEF,2,n,g,D,b, 5,-3\n"
        << none << none;
    // The two checks are independent: the value x is reported although its row also repeats an
    // address.
    QTest::newRow("both") << kHeader + "DEF,1,n,g,D,a,x,1\nDEF,2,n,g,D,a,1,1\n"
                          << QStringList{"D.a:3,4"} << QStringList{"3|A|x"};
}

void TestModesFile::whatCannotWork()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, repeated);
    QFETCH(QStringList, nonNumbers);

    const ModesFileLoad load = loadModesBytes(file, 7, 1000);
    // rowLines runs parallel to rows; the line numbers reported below depend on the two staying
    // the same length.
    QCOMPARE(load.rowLines.size(), load.rows.size());
    QStringList foundRepeated;
    for (const RepeatedAddress &entry : repeatedAddresses(load)) {
        QStringList lines;
        for (int line : entry.lines)
            lines.append(QString::number(line));
        foundRepeated.append(entry.address + u':' + lines.join(u','));
    }
    QCOMPARE(foundRepeated, repeated);
    QStringList foundNonNumbers;
    for (const NonNumberValue &value : nonNumberValues(load))
        foundNonNumbers.append(
            QStringLiteral("%1|%2|%3").arg(value.line).arg(value.mode, value.value));
    QCOMPARE(foundNonNumbers, nonNumbers);
}

// Starts a QCoreApplication only, so a test that creates a widget can't be added here.
QTEST_GUILESS_MAIN(TestModesFile)
void TestModesFile::toleranceRows_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("tolerances"); // per channel row, empty for none
    QTest::addColumn<QStringList>("problems");   // "line kind address value"

    // The tolerance rows may stand before the header or after the channels, and their keyword
    // ignores letter case. For d.a the 0.002 further down wins over 0.1, and d.b has none.
    QTest::newRow("anywhere, the last counts")
        << "TOLERANCE,,,,d,a,0.1\n" + kHeader +
               "DEF,1,n,g,d,a,1,2\nDEF,2,n,g,d,b,1,2\ntolerance,,,,d,a,0.002\n"
        << QStringList{"0.002", ""} << QStringList{};
    // With no channel name the address is the driver alone. Zero is a valid tolerance, unlike the
    // negative one refused below.
    QTest::newRow("a channel of its node alone, zero")
        << kHeader + "DEF,1,n,g,d,,1,2\nTOLERANCE,,,,d,,0\n"
        << QStringList{"0"} << QStringList{};
    QTest::newRow("every row of a repeated address")
        << kHeader + "DEF,1,n,g,d,a,1,2\nDEF,2,n,h,d,a,1,2\nTOLERANCE,,,,d,a,1e-3\n"
        << QStringList{"1e-3", "1e-3"} << QStringList{};
    QTest::newRow("refused rows leave the good one")
        << kHeader + "DEF,1,n,g,d,a,1,2\nTOLERANCE,,,,d,a,0.5\nTOLERANCE,,,,Slit,q,0.1\n"
                     "TOLERANCE,,,,d,a,-1\nTOLERANCE,,,,d,a,nan\nTOLERANCE,,,,d,a,inf\n"
                     "TOLERANCE,,,,d,a,wide\nTOLERANCE,,,,d,a\nTOLERANCE,,,,,,1\n"
        << QStringList{"0.5"}
        << QStringList{"5 NoChannel Slit.q 0.1", "6 BadValue d.a -1",   "7 BadValue d.a nan",
                       "8 BadValue d.a inf",     "9 BadValue d.a wide", "10 BadValue d.a ",
                       "11 NoChannel  1"};
}

// TOLERANCE rows are a known kind: never among the lines not understood.
void TestModesFile::toleranceRows()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, tolerances);
    QFETCH(QStringList, problems);

    const ModesFileLoad load = loadModesBytes(file, 8, 1000000);
    QStringList read;
    for (const DefRow &row : load.rows)
        read.append(row.tolerance);
    // Tolerances are compared as text, so 1e-3 has to come back as written and not as 0.001.
    QCOMPARE(read, tolerances);
    QStringList found;
    for (const ToleranceProblem &problem : load.toleranceProblems)
        found.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(QString::number(problem.line),
                              problem.kind == ToleranceProblem::NoChannel
                                  ? QStringLiteral("NoChannel")
                                  : QStringLiteral("BadValue"),
                              problem.address, problem.value));
    QCOMPARE(found, problems);
    QVERIFY(load.skippedLines.isEmpty());
}

// A save writes each tolerance right after its channel's row, as read; a load of the
// result gives the same rows back.
void TestModesFile::toleranceRowsWrittenBack()
{
    const QByteArray body = "#\nDEF,1,n,g,d,a,1,2\nTOLERANCE,,,,d,a,0.0010\nDEF,2,n,g,d,b,1,2\n"
                            "#\nDEF,3,n,h,e,,3,4\nTOLERANCE,,,,e,,2\n";
    // Holds the same rows as body, but with one tolerance ahead of its channel and the other at
    // the very end, so the expected order can come only from the writer. The trailing zero of
    // 0.0010 must survive.
    const QByteArray file = kHeader + "TOLERANCE,,,,e,,2\nDEF,1,n,g,d,a,1,2\n"
                                      "DEF,2,n,g,d,b,1,2\nDEF,3,n,h,e,,3,4\n"
                                      "TOLERANCE,,,,d,a,0.0010\n";
    const ModesFileLoad load = loadModesBytes(file, 8, 1000000);
    QByteArray bytes;
    QVERIFY(composeModesFile({load.modes, load.rows}, &bytes));
    // Only the end is compared, because the header lines come before it; on failure the whole
    // output is printed.
    QVERIFY2(bytes.endsWith(body), bytes.constData());
    const ModesFileLoad again = loadModesBytes(bytes, 8, 1000000);
    QByteArray twice;
    QVERIFY(composeModesFile({again.modes, again.rows}, &twice));
    // The first save may reorder the rows, but a second one must change nothing.
    QCOMPARE(twice, bytes);
}

#include "test_modesfile.moc"
