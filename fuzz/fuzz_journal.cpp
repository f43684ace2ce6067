// The change journal's reader on any bytes, whole and as the tail of a file. Whatever
// it reads, the writer writes to a file as lines that read back as the same events,
// and so does an event whose values are any pieces of the input.
// A tail holds the last of the events (when no value spans lines, so that every line
// start is where a record may begin). The last change of a set of channels holds its
// own events only, its start first, sends only those channels, and its undo values
// name each address once.

#include "app/journal.h"
#include "fuzz/fuzzsupport.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kRaw = QStringLiteral("raw.csv");
const QString kWritten = QStringLiteral("written.csv");

// Bounds the writes per input: each event is a write to the disk.
constexpr int kMaxWritten = 200;

bool spansLines(const JournalEvent &e)
{
    for (const QString *field : {&e.address, &e.id, &e.name, &e.from, &e.to, &e.detail, &e.by}) {
        if (field->contains(u'\n') || field->contains(u'\r'))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silence();
    fuzz::workDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    int skipped = -1;
    const QList<JournalEvent> events = parseJournal(input, &skipped);
    FUZZ_CHECK(skipped >= 0);
    FUZZ_CHECK(skipped + events.size() <= input.count('\n') + input.count('\r') + 1);

    // What was read writes back and reads back the same, with nothing skipped.
    QByteArray composed = journalHeader();
    for (const JournalEvent &e : events)
        composed += journalLine(e);
    int skippedAgain = -1;
    FUZZ_CHECK(parseJournal(composed, &skippedAgain) == events);
    FUZZ_CHECK(skippedAgain == 0);

    // The same through the writer and the file.
    QFile::remove(kWritten);
    const QList<JournalEvent> some = events.mid(0, kMaxWritten);
    {
        ChangeJournal journal(kWritten);
        for (const JournalEvent &e : some)
            FUZZ_CHECK(journal.write(e));
    }
    if (!some.isEmpty()) {
        const JournalRead written = readJournal(kWritten);
        FUZZ_CHECK(written.ok() && written.skippedLines == 0 && written.events == some);
    }

    // Any values, taken from the input's pieces between NUL bytes, read back as they
    // were written.
    const QList<QByteArray> pieces = input.split('\0');
    JournalEvent made;
    made.time = made.change = QStringLiteral("2026-12-31T12:34:56.789");
    made.kind = JournalEvent::Kind(size % 5);
    QString *const fields[] = {&made.address, &made.id,     &made.name, &made.from,
                               &made.to,      &made.detail, &made.by};
    for (qsizetype i = 0; i < pieces.size() && i < 7; ++i)
        *fields[i] = QString::fromUtf8(pieces.at(i));
    int skippedMade = -1;
    FUZZ_CHECK(parseJournal(journalLine(made), &skippedMade) == QList<JournalEvent>{made});
    FUZZ_CHECK(skippedMade == 0);

    // A tail of the input, of a length the input chooses.
    FUZZ_CHECK(fuzz::writeFile(kRaw, input));
    const qint64 bound = size == 0 ? 1 : qint64(data[0]) * qint64(size) / 256 + 1;
    const JournalRead tail = readJournal(kRaw, bound);
    FUZZ_CHECK(tail.ok());
    const JournalRead whole = readJournal(kRaw, qint64(size) + 1);
    FUZZ_CHECK(whole.ok() && whole.events == events && whole.skippedLines == skipped);
    if (std::none_of(events.begin(), events.end(), spansLines)) {
        FUZZ_CHECK(tail.events.size() <= events.size());
        FUZZ_CHECK(tail.events == events.mid(events.size() - tail.events.size()));
    }

    // No channels are no change's; the channels of the last start's change that sent
    // any find a change of exactly those channels.
    FUZZ_CHECK(!lastChange(events, {}).found());
    QSet<QString> sentSomewhere;
    for (const JournalEvent &e : events) {
        if (e.kind == JournalEvent::Sent)
            sentSomewhere.insert(e.address);
    }
    const JournalChange change = lastChange(events, sentSomewhere);
    if (!change.found())
        return 0;
    FUZZ_CHECK(change.events.constFirst().kind == JournalEvent::Start);
    bool sentAny = false;
    for (qsizetype i = 0; i < change.events.size(); ++i) {
        const JournalEvent &e = change.events.at(i);
        FUZZ_CHECK(e.change == change.change);
        FUZZ_CHECK(i == 0 || e.kind != JournalEvent::Start);
        sentAny = sentAny || e.kind == JournalEvent::Sent;
    }
    FUZZ_CHECK(sentAny);
    QSet<QString> addresses;
    const QList<UndoValue> undo = undoValues(change);
    for (const UndoValue &value : undo) {
        FUZZ_CHECK(sentSomewhere.contains(value.address));
        FUZZ_CHECK(!addresses.contains(value.address));
        addresses.insert(value.address);
        const auto first = std::find_if(
            change.events.begin(), change.events.end(), [&value](const JournalEvent &e) {
                return e.kind == JournalEvent::Sent && e.address == value.address;
            });
        FUZZ_CHECK(first != change.events.end() && first->from == value.from);
    }
    return 0;
}
