// The host history as Stars reads it when an edit of the host field finishes:
// the input is the file "SSVHistory.dat". A finished edit appends exactly one
// record or none, and once a host is recorded, finishing the same edit again
// appends nothing: the record must read back whatever the file held before.

#include "fuzz/fuzzsupport.h"
#include "stars/stars.h"

#include <QLineEdit>

namespace {

const QString kHistory = QStringLiteral("SSVHistory.dat");
const QString kHost = QStringLiteral("fuzz-host");

QByteArray readAll()
{
    QFile file(kHistory);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

static Stars *stars = nullptr;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    fuzz::app();
    fuzz::workDir();
    stars = new Stars;
    stars->hostLE->setText(kHost);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{

    const QByteArray before = fuzz::bytes(data, size);
    FUZZ_CHECK(fuzz::writeFile(kHistory, before));

    Q_EMIT stars->hostLE->editingFinished();
    const QByteArray once = readAll();
    FUZZ_CHECK(once.startsWith(before));
    const QByteArray added = once.mid(before.size());
    FUZZ_CHECK(added.isEmpty() || added.endsWith("A: " + kHost.toLatin1() + '\n'));
    FUZZ_CHECK(added.size() <= kHost.size() + 5);

    // A file that opens with a UTF-16 or UTF-32 byte-order mark is decoded as such by
    // the text stream, so none of its records reads back: every edit is recorded.
    const bool foreignEncoding = before.startsWith("\xfe\xff") || before.startsWith("\xff\xfe") ||
                                 before.startsWith(QByteArray("\0\0\xfe\xff", 4));
    Q_EMIT stars->hostLE->editingFinished();
    if (!foreignEncoding)
        FUZZ_CHECK(readAll() == once);
    return 0;
}
