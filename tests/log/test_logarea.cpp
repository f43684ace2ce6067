// The log panel through its form widgets: stamps, colours, block limit, Keep at
// End, the operator's selection, Verbose and the per-line log file.

#include "log/logarea.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Drives a LogArea through its slots and its child widgets, then compares what landed in the text
// document, the cursor, the scroll bar and the log file. init() builds a new panel before every
// test function and data row and cleanup() deletes it, so text and check boxes start from the
// form's defaults each time. The temporary directory is shared by the whole run, so the tests that
// write files use different names in it. Shown lines are checked either whole, with kLineRe, or by
// message alone, with shownMessages(), and files are compared with the text in the view.
const QRegularExpression kLineRe(
    QStringLiteral("^(\\d\\d)/(\\d\\d)/(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d): (.*)$"));

// The stamp carries a two-digit year; the test runs in this century.
QDateTime stampTime(const QRegularExpressionMatch &m)
{
    const QDate date(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).toInt());
    // The result is in local time, like QDateTime::currentDateTime(), so the two can be compared
    // directly. Callers check that the expression matched first, since empty captures would give
    // an invalid date.
    return QDateTime(date, time);
}

QColor colourAt(QTextEdit *view, int blockNumber)
{
    // Only the first fragment of the block is looked at, so this suits lines written in one
    // colour. Text with no foreground set also reads as black, because that is the colour of a
    // default QBrush.
    const QTextBlock block = view->document()->findBlockByNumber(blockNumber);
    return block.begin().fragment().charFormat().foreground().color();
}

QString readFile(const QString &name)
{
    QFile f(name);
    // The marker keeps a file that cannot be opened apart from an empty one, so a comparison fails
    // with a readable reason.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(f.readAll());
}

// Lines of the view without the stamp; the empty last block is left out.
QStringList shownMessages(QTextEdit *view)
{
    QStringList out;
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        // Only an empty block at the very end is skipped; an empty one between lines would still
        // be counted.
        if (!b.next().isValid() && b.text().isEmpty())
            break;
        // The stamp takes 23 characters: 8 for the date, 1 space, 12 for the time with
        // milliseconds, and 2 for the colon and space. A continuation line has no stamp and would
        // lose its own text here, so use this with single-line messages.
        out << b.text().mid(23);
    }
    return out;
}

} // namespace

// Qt Test finds the tests as private slots through the meta-object. A slot ending in _data
// supplies the rows for the test of the same name, which then runs once per row.
class TestLogArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void formStartsAsDesigned();
    void proposedFileName();
    void stampAndMessage();
    void colours_data();
    void colours();
    void blockLimit();
    void vlogFollowsVerbose();
    void keepAtEndOffLeavesCursor();
    void keepAtEndOnMovesToEnd();
    void selectionSurvivesNewLines_data();
    void selectionSurvivesNewLines();
    void selectionAtBlockLimit();
    void writeToFollowsFileName();
    void startupFileSettings();
    void missingDirectoryStillShown();

private:
    // Owns the widgets that the pointers below refer to; they are valid only from init() to
    // cleanup().
    LogArea *area = nullptr;
    QTextEdit *view = nullptr;
    QCheckBox *writeTo = nullptr;
    QCheckBox *keepAtEnd = nullptr;
    QCheckBox *verbose = nullptr;
    QLineEdit *fileName = nullptr;
    // Lives as long as the test object, so files written by one test are still there for the next.
    QTemporaryDir tmp;
};

void TestLogArea::init()
{
    QVERIFY(tmp.isValid());
    area = new LogArea;
    // The widgets are found by object name, so renaming one in the form makes the check at the end
    // of init() fail before any test can use a null pointer.
    view = area->findChild<QTextEdit *>(QStringLiteral("LogDisp"));
    writeTo = area->findChild<QCheckBox *>(QStringLiteral("IsWriteTo"));
    keepAtEnd = area->findChild<QCheckBox *>(QStringLiteral("KeepAtEnd"));
    verbose = area->findChild<QCheckBox *>(QStringLiteral("Verbose"));
    fileName = area->findChild<QLineEdit *>(QStringLiteral("LogFileName"));
    QVERIFY(view && writeTo && keepAtEnd && verbose && fileName);
}

void TestLogArea::cleanup()
{
    // Done here rather than in the tests, because a failed check returns from a test early.
    // Deleting the panel deletes its child widgets too.
    delete area;
    area = nullptr;
}

// Other tests rely on these defaults without setting them: Keep at End on, Verbose off and a limit
// of 2000 blocks.
void TestLogArea::formStartsAsDesigned()
{
    QCOMPARE(area->objectName(), QStringLiteral("LogArea"));
    QCOMPARE(area->windowTitle(), QStringLiteral("Log Area"));
    QCOMPARE(area->size(), QSize(578, 275));
    QVERIFY(area->findChild<QScrollArea *>(QStringLiteral("scrollArea")));
    QVERIFY(area->findChild<QFrame *>(QStringLiteral("CtrlFrame")));
    QVERIFY(area->findChild<QFrame *>(QStringLiteral("LogFileFrame")));
    QCOMPARE(writeTo->text(), QStringLiteral("Write To"));
    QCOMPARE(keepAtEnd->text(), QStringLiteral("Keep at End"));
    QCOMPARE(verbose->text(), QStringLiteral("Verbose"));
    QVERIFY(!writeTo->isChecked());
    QVERIFY(keepAtEnd->isChecked());
    QVERIFY(!verbose->isChecked());
    QVERIFY(!view->isReadOnly());
    QCOMPARE(view->document()->maximumBlockCount(), 2000);

    // The second constructor argument must arrive as the document's block limit;
    // selectionAtBlockLimit() uses it to get a tiny log.
    LogArea small(nullptr, 5);
    QCOMPARE(
        small.findChild<QTextEdit *>(QStringLiteral("LogDisp"))->document()->maximumBlockCount(),
        5);

    // Other parts connect one- and two-argument signals to these slots.
    const QMetaObject &mo = LogArea::staticMetaObject;
    // The lookup is by normalised signature and gives -1 when there is no such slot. The
    // one-argument forms need entries of their own, or a string-based connection from a
    // one-argument signal would not find them.
    for (const char *slot :
         {"log(QString,QColor)", "log(QString)", "vlog(QString,QColor)", "vlog(QString)"})
        QVERIFY2(mo.indexOfSlot(slot) >= 0, slot);
}

void TestLogArea::proposedFileName()
{
    const QString cwd = tmp.path();
    const QString oldCwd = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back before the checks on
    // the name, any of which may leave the test early.
    QVERIFY(QDir::setCurrent(cwd));
    const QDateTime before = QDateTime::currentDateTime();
    LogArea other;
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(QDir::setCurrent(oldCwd));

    const QString name = other.findChild<QLineEdit *>(QStringLiteral("LogFileName"))->text();
    const QRegularExpression re(QStringLiteral("^(.*)/log-(\\d{6}-\\d{6})\\.dat$"));
    const QRegularExpressionMatch m = re.match(name);
    QVERIFY2(m.hasMatch(), qPrintable(name));
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link.
    QCOMPARE(QDir(m.captured(1)).canonicalPath(), QDir(cwd).canonicalPath());
    QVERIFY(QDir::isAbsolutePath(name));
    const QString stamp = m.captured(2);
    // Comparing as text works because the fields have fixed widths and run from year to second:
    // 095959 sorts before 100000. The stamp has whole seconds only, so equality with either bound
    // is allowed.
    QVERIFY(stamp >= before.toString(QStringLiteral("yyMMdd-hhmmss")));
    QVERIFY(stamp <= after.toString(QStringLiteral("yyMMdd-hhmmss")));
    // Building the panel only proposes a name; no file may appear until a line is written.
    QVERIFY(!QFile::exists(name));
}

void TestLogArea::stampAndMessage()
{
    const QDateTime before = QDateTime::currentDateTime();
    area->log(QStringLiteral("hello: world"));
    const QDateTime after = QDateTime::currentDateTime();

    const QString text = view->document()->toPlainText();
    // Each logged line ends with a line feed, so the document always closes with an empty block.
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    const QString line = text.chopped(1);
    const QRegularExpressionMatch m = kLineRe.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    QCOMPARE(m.captured(8), QStringLiteral("hello: world"));
    QCOMPARE(line.indexOf(QStringLiteral("hello")), 23);
    const QDateTime t = stampTime(m);
    // The stamp has milliseconds, as do the two bounds, so no rounding allowance is needed.
    QVERIFY2(t >= before && t <= after,
             qPrintable(line + QStringLiteral(" not within ") + before.toString(Qt::ISODateWithMs) +
                        QStringLiteral(" .. ") + after.toString(Qt::ISODateWithMs)));

    // A message with a line feed makes two blocks; only the first carries a stamp.
    area->log(QStringLiteral("two\nlines"));
    const QStringList blocks = view->document()->toPlainText().split(QLatin1Char('\n'));
    // Four blocks: the first message, "two", "lines" and the empty last one.
    QCOMPARE(blocks.size(), 4);
    QVERIFY(kLineRe.match(blocks.at(1)).hasMatch());
    QCOMPARE(blocks.at(1).mid(23), QStringLiteral("two"));
    QCOMPARE(blocks.at(2), QStringLiteral("lines"));
}

void TestLogArea::colours_data()
{
    // When withColour is false, the colour is not passed to log(); it is only the result expected.
    QTest::addColumn<bool>("withColour");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("default is black") << false << QColor(Qt::black);
    QTest::newRow("red") << true << QColor(Qt::red);
    QTest::newRow("rgb") << true << QColor(12, 34, 200);
}

void TestLogArea::colours()
{
    QFETCH(bool, withColour);
    QFETCH(QColor, colour);
    // A coloured line first, so that the default case cannot pass by inheriting black.
    area->log(QStringLiteral("first"), QColor(0, 200, 0));
    if (withColour)
        area->log(QStringLiteral("coloured"), colour);
    else
        area->log(QStringLiteral("coloured"));

    const QTextBlock block = view->document()->findBlockByNumber(1);
    QVERIFY(block.text().endsWith(QStringLiteral("coloured")));
    int fragments = 0;
    // Every fragment is checked, so a line coloured only in part fails. The loop would pass on a
    // block without fragments, hence the count checked after it.
    for (auto it = block.begin(); !it.atEnd(); ++it, ++fragments)
        QCOMPARE(it.fragment().charFormat().foreground().color(), colour);
    QVERIFY(fragments > 0);
    // The second line must not recolour the one already there.
    QCOMPARE(view->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
             QColor(0, 200, 0));
}

void TestLogArea::blockLimit()
{
    // The empty last block counts towards the limit, so 1999 lines fill all 2000 blocks and
    // nothing has been dropped yet.
    for (int i = 1; i <= 1999; ++i)
        area->log(QStringLiteral("m%1").arg(i));
    QCOMPARE(view->document()->blockCount(), 2000);
    QStringList shown = shownMessages(view);
    QCOMPARE(shown.size(), 1999);
    QCOMPARE(shown.first(), QStringLiteral("m1"));
    QCOMPARE(shown.last(), QStringLiteral("m1999"));

    // One line more would make 2001 blocks, so the oldest goes: m2 to m2000 remain, still 1999
    // lines.
    area->log(QStringLiteral("m2000"));
    QCOMPARE(view->document()->blockCount(), 2000);
    shown = shownMessages(view);
    QCOMPARE(shown.size(), 1999);
    QCOMPARE(shown.first(), QStringLiteral("m2"));
    QCOMPARE(shown.last(), QStringLiteral("m2000"));
}

void TestLogArea::vlogFollowsVerbose()
{
    const QString file = tmp.filePath(QStringLiteral("verbose.log"));
    fileName->setText(file);
    // File writing is on from the start, so a dropped verbose line that still reached the file
    // would be noticed.
    writeTo->setChecked(true);

    area->vlog(QStringLiteral("dropped"));
    area->vlog(QStringLiteral("dropped too"), Qt::red);
    QCOMPARE(view->document()->toPlainText(), QString());
    // Naming a file and checking Write To do not create it; only a line that is really logged
    // does.
    QVERIFY(!QFile::exists(file));

    verbose->setChecked(true);
    area->vlog(QStringLiteral("shown"), Qt::blue);
    QCOMPARE(shownMessages(view), QStringList{QStringLiteral("shown")});
    QCOMPARE(view->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
             QColor(Qt::blue));
    const QString written = readFile(file);
    // The dot in the expression does not match a line feed, so a match also proves that the file
    // holds a single line.
    QVERIFY2(kLineRe.match(written.chopped(1)).hasMatch(), qPrintable(written));
    QVERIFY(written.endsWith(QStringLiteral(": shown\n")));

    verbose->setChecked(false);
    area->vlog(QStringLiteral("dropped again"));
    QCOMPARE(shownMessages(view), QStringList{QStringLiteral("shown")});
}

void TestLogArea::keepAtEndOffLeavesCursor()
{
    area->log(QStringLiteral("one"));
    area->log(QStringLiteral("two"));
    keepAtEnd->setChecked(false);

    // The operator puts the cursor at the start of the second line.
    const int placed = view->document()->findBlockByNumber(1).position();
    view->setTextCursor(QTextCursor(view->document()->findBlockByNumber(1)));
    area->log(QStringLiteral("three"), Qt::red);

    QCOMPARE(shownMessages(view),
             (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    // The new line goes to the end in its own colour, although the visible cursor stands in the
    // second line.
    QCOMPARE(colourAt(view, 2), QColor(Qt::red));
    QCOMPARE(view->textCursor().position(), placed);
    QVERIFY(!view->textCursor().hasSelection());

    // A cursor at the very end is not carried along by the lines after it either.
    QTextCursor end = view->textCursor();
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    // This is also the place where the next line is inserted. A QTextCursor there would normally
    // be pushed along by the insertion, so the position is kept as a number to compare with.
    const int atEnd = end.position();
    area->log(QStringLiteral("four"));
    QCOMPARE(view->textCursor().position(), atEnd);
    QCOMPARE(shownMessages(view).last(), QStringLiteral("four"));
}

void TestLogArea::keepAtEndOnMovesToEnd()
{
    area->log(QStringLiteral("one"));
    area->log(QStringLiteral("two"));
    view->setTextCursor(QTextCursor(view->document()->findBlockByNumber(1)));
    area->log(QStringLiteral("three"));
    // characterCount() includes the final block separator, so the last cursor position is one
    // less; in an empty document that is 1 - 1 = 0.
    QCOMPARE(view->textCursor().position(), view->document()->characterCount() - 1);
    QVERIFY(!view->textCursor().hasSelection());
    area->log(QStringLiteral("four"));
    QCOMPARE(shownMessages(view).last(), QStringLiteral("four"));
}

void TestLogArea::selectionSurvivesNewLines_data()
{
    QTest::addColumn<bool>("follow");
    // This case is separate because new text is inserted exactly at the selection's moving end,
    // where it could stretch the selection.
    QTest::addColumn<bool>("toTheEnd"); // the selection reaches the end of the document
    QTest::newRow("Keep at End on") << true << false;
    QTest::newRow("Keep at End off") << false << false;
    QTest::newRow("Keep at End on, selected to the end") << true << true;
    QTest::newRow("Keep at End off, selected to the end") << false << true;
}

// Selecting lines to copy them must not cost a line: a new line used to replace the
// selection.
void TestLogArea::selectionSurvivesNewLines()
{
    QFETCH(bool, follow);
    QFETCH(bool, toTheEnd);

    // The panel is small and really shown, so that 40 lines overflow the view and the scroll bar
    // has a range to test.
    area->resize(400, 200);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area));
    constexpr int kOld = 40;
    for (int i = 0; i < kOld; ++i)
        area->log(QStringLiteral("old %1").arg(i), QColor(0, 0, 200));
    const QString oldText = view->document()->toPlainText();
    keepAtEnd->setChecked(follow);

    // Lines 10 to 12 selected by the operator, or line 30 to the end.
    QTextCursor selection(view->document()->findBlockByNumber(toTheEnd ? 30 : 10));
    if (toTheEnd)
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    else
        selection.setPosition(view->document()->findBlockByNumber(13).position(),
                              QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    // Kept as numbers: a cursor on the document would move with the insertions.
    const int anchor = selection.anchor();
    const int position = selection.position();
    const QString selected = view->textCursor().selectedText();
    QVERIFY(selected.contains(QStringLiteral("old %1").arg(toTheEnd ? 39 : 12)));
    QScrollBar *scroll = view->verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    // Halfway, so that staying put and jumping to the end give different values. It comes after
    // setTextCursor(), which may itself scroll the view to the cursor.
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();

    area->log(QStringLiteral("new red"), Qt::red);
    area->log(QStringLiteral("new green"), QColor(0, 160, 0));

    QCOMPARE(view->textCursor().selectedText(), selected);
    QCOMPARE(view->textCursor().anchor(), anchor);
    QCOMPARE(view->textCursor().position(), position);
    // The old text ends with a line feed, so it must remain an exact prefix, with the new lines
    // following it.
    QVERIFY(view->document()->toPlainText().startsWith(oldText));
    const QStringList shown = shownMessages(view);
    QCOMPARE(shown.size(), kOld + 2);
    QCOMPARE(shown.at(kOld), QStringLiteral("new red"));
    QCOMPARE(shown.at(kOld + 1), QStringLiteral("new green"));
    QCOMPARE(colourAt(view, kOld), QColor(Qt::red));
    QCOMPARE(colourAt(view, kOld + 1), QColor(0, 160, 0));
    QCOMPARE(colourAt(view, kOld - 1), QColor(0, 0, 200));
    // Keep at End shows the new last line; otherwise the view stays where it was.
    QCOMPARE(scroll->value(), follow ? scroll->maximum() : scrolled);
}

// The line dropped at the block limit moves the selected text forward; the selection
// moves with it.
void TestLogArea::selectionAtBlockLimit()
{
    // With a limit of 4, the lines a, b and c plus the empty last block fill the document, so the
    // next line drops one.
    LogArea small(nullptr, 4);
    auto *smallView = small.findChild<QTextEdit *>(QStringLiteral("LogDisp"));
    small.findChild<QCheckBox *>(QStringLiteral("KeepAtEnd"))->setChecked(false);
    for (const char *m : {"a", "b", "c"})
        small.log(QString::fromLatin1(m));
    // The selection runs from the start of "b" to the end of the document, so it meets both the
    // removal at the front and the insertion at the back.
    QTextCursor selection(smallView->document()->findBlockByNumber(1));
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    smallView->setTextCursor(selection);
    const QString selected = smallView->textCursor().selectedText();

    small.log(QStringLiteral("d"));
    QCOMPARE(shownMessages(smallView),
             (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    QCOMPARE(smallView->textCursor().selectedText(), selected);
    // Line "a" took 23 + 1 characters and a separator, so "b" started at 25; once "a" is gone, it
    // starts at 0.
    QCOMPARE(smallView->textCursor().anchor(), 0);
}

void TestLogArea::writeToFollowsFileName()
{
    const QString first = tmp.filePath(QStringLiteral("first.log"));
    const QString second = tmp.filePath(QStringLiteral("second.log"));
    writeTo->setChecked(true);
    fileName->setText(first);
    area->log(QStringLiteral("to first"), Qt::red);
    // The name is changed between two lines with no other call, so log() must go by the field's
    // text at the time of each line.
    fileName->setText(second);
    area->log(QStringLiteral("to second"));
    area->log(QStringLiteral("to second again"));

    const QStringList shown = view->document()->toPlainText().split(QLatin1Char('\n'));
    // The file gets the same stamped text as the view, without the colour.
    QCOMPARE(readFile(first), shown.at(0) + QLatin1Char('\n'));
    QCOMPARE(readFile(second), shown.at(1) + QLatin1Char('\n') + shown.at(2) + QLatin1Char('\n'));
    QVERIFY(kLineRe.match(shown.at(0)).hasMatch());

    // Write To off: the view goes on, the file does not grow.
    writeTo->setChecked(false);
    area->log(QStringLiteral("view only"));
    QCOMPARE(readFile(second).count(QLatin1Char('\n')), 2);
}

void TestLogArea::missingDirectoryStillShown()
{
    // Skipping the file must be silent.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QString missing = tmp.filePath(QStringLiteral("no/such/dir/x.log"));
    writeTo->setChecked(true);
    fileName->setText(missing);
    area->log(QStringLiteral("still shown"));
    // Write To is still checked, so this covers an empty name as well as a path that cannot be
    // opened.
    fileName->clear();
    area->log(QStringLiteral("no name"));

    QCOMPARE(shownMessages(view),
             (QStringList{QStringLiteral("still shown"), QStringLiteral("no name")}));
    QVERIFY(!QFile::exists(missing));
    // Not even the first missing directory may be created on the way.
    QVERIFY(!QDir(tmp.filePath(QStringLiteral("no"))).exists());
}

// The settings the program takes from its configuration at start.
void TestLogArea::startupFileSettings()
{
    const QString oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    area->setLogFileName(QStringLiteral("start.log"));
    // The directory is restored before the name is checked, so the relative name must have been
    // made absolute during the call, against the directory current then.
    QVERIFY(QDir::setCurrent(oldCwd));
    const QString expected = QDir(tmp.path()).absoluteFilePath(QStringLiteral("start.log"));
    QCOMPARE(fileName->text(), expected);

    area->setWriteToFile(true);
    QVERIFY(writeTo->isChecked());
    area->log(QStringLiteral("first"));
    area->log(QStringLiteral("second"));
    // Both lines were logged with writing on, so the file must equal the whole view, final line
    // feed included.
    QCOMPARE(readFile(expected), view->document()->toPlainText());

    area->setWriteToFile(false);
    QVERIFY(!writeTo->isChecked());
    area->log(QStringLiteral("view only"));
    QCOMPARE(readFile(expected).count(QLatin1Char('\n')), 2);

    // An absolute name is taken as it is.
    const QString absolute = tmp.filePath(QStringLiteral("other.log"));
    area->setLogFileName(absolute);
    QCOMPARE(fileName->text(), absolute);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestLogArea)
#include "test_logarea.moc"
