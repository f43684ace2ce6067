// Reading and appending only to regular files, within a size bound: whole files,
// the whole lines of a tail, and the refusals that must come at once.

#include "tests/fifounblocker.h"
#include "util/boundedfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Registers the enum with the meta-type system, so that it can be the type of a test data column
// and be fetched from it.
Q_DECLARE_METATYPE(FileRead::Status)

namespace {

// A short write counts as a failure too, so a test never runs on a truncated input.
bool writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker keeps a file that cannot be opened distinct from an empty one in a comparison.
QByteArray fileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the input a row names; a size makes a sparse file of that many zero bytes.
QString makeInput(const QTemporaryDir &dir, const QString &kind, const QByteArray &content,
                  qint64 size)
{
    const QString path = dir.filePath(QStringLiteral("input"));
    if (kind == QLatin1String("file")) {
        if (!writeFile(path, content))
            return QString();
        // The file has to exist before it can be resized, so even a sparse input is first written,
        // with empty content.
        if (size > 0 && !QFile::resize(path, size))
            return QString();
    } else if (kind == QLatin1String("directory")) {
        if (!QDir().mkdir(path))
            return QString();
    } else if (kind == QLatin1String("fifo")) {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return QString();
    } else if (kind == QLatin1String("device")) {
        return QStringLiteral("/dev/zero");
    } else if (kind == QLatin1String("empty name")) {
        // The same null string reports a failure to make the input, so readWhole exempts this kind
        // from its check of the path.
        return QString();
    }
    return path; // "missing": nothing made
}

} // namespace

class TestBoundedFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readWhole_data();
    void readWhole();
    void readTail_data();
    void readTail();
    void append_data();
    void append();
};

void TestBoundedFile::readWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<FileRead::Status>("status");
    QTest::addColumn<QString>("reason"); // for the refusals

    // The length is given because the bytes contain a NUL, at which a construction from the bare
    // literal would stop. The literal has 11 bytes, so 12 takes in its terminating NUL as well.
    // Carriage return, NUL and non-ASCII bytes must all come back unchanged.
    const QByteArray odd("A 1\r\nB\0x\n\xff\xfe", 12);
    QTest::newRow("regular, bytes exact") << "file" << odd << qint64(0) << FileRead::Ok << "";
    QTest::newRow("empty") << "file" << QByteArray() << qint64(0) << FileRead::Ok << "";
    // The bound is inclusive: 2 MiB is read whole, and the next row, one byte longer, is refused.
    QTest::newRow("exactly the bound") << "file" << QByteArray() << 2 * kMiB << FileRead::Ok << "";
    QTest::newRow("one byte over the bound")
        << "file" << QByteArray() << 2 * kMiB + 1 << FileRead::TooLarge << "larger than 2 MiB";
    // A file that cannot be opened has an empty reason here because it is not a refusal; it is
    // reported through the error text instead.
    QTest::newRow("missing") << "missing" << QByteArray() << qint64(0) << FileRead::CannotOpen
                             << "";
    QTest::newRow("empty name") << "empty name" << QByteArray() << qint64(0) << FileRead::CannotOpen
                                << "";
    QTest::newRow("directory") << "directory" << QByteArray() << qint64(0) << FileRead::NotRegular
                               << "not a regular file";
    QTest::newRow("fifo without a writer")
        << "fifo" << QByteArray() << qint64(0) << FileRead::NotRegular << "not a regular file";
    // Reading /dev/zero never reaches an end, so it has to be turned away for its type and not
    // after counting bytes.
    QTest::newRow("endless device")
        << "device" << QByteArray() << qint64(0) << FileRead::NotRegular << "not a regular file";
}

void TestBoundedFile::readWhole()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(FileRead::Status, status);
    QFETCH(QString, reason);
    const qint64 bound = 2 * kMiB;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = makeInput(dir, kind, content, size);
    // A null path means that the input could not be made, except in the row that asks for an empty
    // name.
    QVERIFY(!path.isEmpty() || kind == QLatin1String("empty name"));
    if (kind == QLatin1String("device") && !QFileInfo::exists(path))
        QSKIP("no /dev/zero here");
    const QByteArray expected = size > 0 ? QByteArray(size, '\0') : content;

    // The unblocker is set up before both reads, since the check of fired() after them stands for
    // the two together.
    FifoUnblocker unblocker(path);
    const FileRead whole = readRegularFile(path, bound);
    const FileRead tail = readRegularFileTail(path, bound);
    QVERIFY2(!unblocker.fired(), "blocked on the FIFO");

    QCOMPARE(whole.status, status);
    QCOMPARE(whole.ok(), status == FileRead::Ok);
    // Anything but Ok must leave bytes empty, so a file over the bound yields no partial content.
    QCOMPARE(whole.bytes, status == FileRead::Ok ? expected : QByteArray());
    // Just the rows with a reason, too large and not regular, count as refused; for CannotOpen
    // both ok() and refused() are false.
    QCOMPARE(whole.refused(), !reason.isEmpty());
    if (whole.refused())
        QCOMPARE(whole.reason(bound), reason);
    if (status == FileRead::CannotOpen)
        QVERIFY(!whole.error.isEmpty());
    // The tail reader opens the same way and takes any size.
    QCOMPARE(tail.status, status == FileRead::TooLarge ? FileRead::Ok : status);
}

void TestBoundedFile::readTail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QByteArray>("tail");

    // Offsets in "aaaa\nbbbb\ncccc\n": line feeds at 4, 9 and 14.
    const QByteArray three("aaaa\nbbbb\ncccc\n");
    QTest::newRow("smaller than the bound") << three << qint64(100) << three;
    QTest::newRow("exactly the bound") << three << qint64(15) << three;
    // With 15 bytes and a bound of 14 the tail starts at offset 1, inside the first line, so its
    // remaining "aaa\n" is dropped.
    QTest::newRow("one byte over, first line cut")
        << three << qint64(14) << QByteArray("bbbb\ncccc\n");
    // The last 7 bytes start at offset 8, on the final b. The fragment "b\n" goes and "cccc\n"
    // stays.
    QTest::newRow("line cut at the front left out") << three << qint64(7) << QByteArray("cccc\n");
    // The last 10 bytes start at offset 5, right after the line feed at 4. The line bbbb is
    // therefore whole and must stay; dropping everything up to the first line feed in the tail
    // would lose it.
    QTest::newRow("line feed just before the tail")
        << three << qint64(10) << QByteArray("bbbb\ncccc\n");
    // The tail starts at offset 9 of 15, within the b line, and holds no line start at all, so
    // nothing is returned although the status is Ok.
    QTest::newRow("no line feed in the tail")
        << QByteArray("aaaa\nbbbbbbbbbb") << qint64(6) << QByteArray();
    // Here the 6 bytes start at offset 5, just after the line feed. A missing line feed at the end
    // does not make the line incomplete.
    QTest::newRow("last line without line feed begins in the tail")
        << QByteArray("aaaa\nbbbbbb") << qint64(6) << QByteArray("bbbbbb");
    QTest::newRow("empty file") << QByteArray() << qint64(10) << QByteArray();
}

void TestBoundedFile::readTail()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, bound);
    QFETCH(QByteArray, tail);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log"));
    QVERIFY(writeFile(path, content));
    const FileRead read = readRegularFileTail(path, bound);
    QCOMPARE(read.status, FileRead::Ok);
    QCOMPARE(read.bytes, tail);
    QVERIFY(read.bytes.size() <= bound);
}

void TestBoundedFile::append_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("error"); // errno on refusal, 0 for any

    QTest::newRow("creates a missing file") << "missing" << QByteArray() << true << 0;
    QTest::newRow("appends to an existing file") << "file" << QByteArray("old\n") << true << 0;
    QTest::newRow("fifo without a reader") << "fifo" << QByteArray() << false << 0;
    // With a reader present, a FIFO can be opened for writing without an error, so the refusal has
    // to come from the check of the file type, which is to report EINVAL.
    QTest::newRow("fifo with a reader") << "fifo with reader" << QByteArray() << false << EINVAL;
    QTest::newRow("directory") << "directory" << QByteArray() << false << 0;
    QTest::newRow("in a missing directory") << "missing dir" << QByteArray() << false << ENOENT;
}

void TestBoundedFile::append()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, existing);
    QFETCH(bool, opens);
    QFETCH(int, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path;
    int reader = -1;
    if (kind == QLatin1String("missing dir")) {
        path = dir.filePath(QStringLiteral("no/such/log"));
    } else if (kind == QLatin1String("fifo with reader")) {
        path = makeInput(dir, QStringLiteral("fifo"), {}, 0);
        // O_NONBLOCK lets this open return at once though the FIFO has no writer. The descriptor
        // stays open during the tested call, so that the FIFO has a reader then.
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    } else {
        path = makeInput(dir, kind, existing, 0);
    }
    QVERIFY(!path.isEmpty());

    int fd = -1;
    int savedErrno = 0;
    {
        FifoUnblocker unblocker(path);
        // Cleared first, so that a nonzero value afterwards comes from this call and not from an
        // earlier one.
        errno = 0;
        fd = openRegularFileForAppend(path);
        // Saved at once, because the calls that follow, the end of the unblocker included, may
        // change errno.
        savedErrno = errno;
        QVERIFY2(!unblocker.fired(), "blocked on the FIFO");
    }
    // Closed before the comparisons, as a failing one returns from the test and would leave the
    // descriptor open.
    if (reader >= 0)
        ::close(reader);

    if (!opens) {
        QCOMPARE(fd, -1);
        QVERIFY(savedErrno != 0);
        if (error != 0)
            QCOMPARE(savedErrno, error);
        // A refusal must not leave a newly created regular file behind.
        QVERIFY(!QFileInfo(path).isFile());
        return;
    }
    QVERIFY(fd >= 0);
    // The descriptor blocks again, as writes to a regular file expect.
    QCOMPARE(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    // Appending even where the descriptor was moved to the start.
    QCOMPARE(::lseek(fd, 0, SEEK_SET), off_t(0));
    // The offset is 0 here, but O_APPEND moves each write to the end: "old\n" becomes "old\nnew\n"
    // instead of being overwritten.
    QCOMPARE(::write(fd, "new\n", 4), ssize_t(4));
    ::close(fd);
    QCOMPARE(fileContent(path), existing + "new\n");
}

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "test_boundedfile.moc"
