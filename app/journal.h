#pragma once

// The change journal: every mode change appends one CSV line per event to a file, so
// that an operator can see afterwards what was sent, and the last change of a mode
// file can be undone from the values the channels had before it. Writing and reading
// are pure CSV; no widget is involved, so the window only calls them.
//
// The file (time,change,event,address,id,name,from,to,detail) is read back exactly:
// a field is quoted only where CSV needs it, and nothing is ever added to a value.

#include "util/boundedfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct JournalEvent
{
    enum Kind { Start, Sent, Reported, End };

    QString time;   // local ISO 8601 with milliseconds: 2026-12-31T12:34:56.789
    QString change; // the time of the change's start event, in the same form
    Kind kind = Start;
    QString address;
    QString id;
    QString name;
    QString from;
    QString to;
    QString detail;

    bool operator==(const JournalEvent &other) const;
    bool operator!=(const JournalEvent &other) const { return !(*this == other); }
};

// "start", "sent", "reported", "end".
QString journalEventName(JournalEvent::Kind kind);

// The form of the time and change fields, in local time.
QString journalTime(const QDateTime &at);

// How a mode file is named in a start event and compared when reading: its absolute,
// cleaned path. Two names of one file compare equal when they resolve to the same
// absolute path string; symbolic links are not followed (the file may be gone). An
// empty name is no file's.
QString journalModeFile(const QString &path);
bool sameModeFile(const QString &recorded, const QString &modeFile);

// "time,change,event,address,id,name,from,to,detail\n".
QByteArray journalHeader();
// One event as a line of the file, line feed included.
QByteArray journalLine(const JournalEvent &event);

// Appends events to the journal file, one line per event, each written whole to the
// file before the call returns. Nothing blocks and nothing throws: a target that is
// not a regular file (a FIFO, a directory) or cannot be written makes the call return
// false, with the reason in errorString(); the next call tries again.
//
// The file is kept open between events rather than opened per event: a change of
// thousands of channels writes thousands of lines, and an open per line would cost
// more than the line. It is opened again when it was removed or replaced meanwhile
// (an operator who clears the journal gets a new file with its header).
class ChangeJournal
{
public:
    // An empty path turns the journal off: every call then succeeds and writes nothing.
    explicit ChangeJournal(const QString &path = QString());
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal &) = delete;
    ChangeJournal &operator=(const ChangeJournal &) = delete;

    bool isOn() const { return !filePath.isEmpty(); }
    QString path() const { return filePath; }

    // A new change: its start event names the mode file (see journalModeFile) and the
    // mode last selected, empty when the to-be values were typed. The change is
    // identified by the start's time; a start within the millisecond of the previous
    // one is moved on by a millisecond, so that two changes never share it.
    bool start(const QString &modeFile, const QString &mode,
               const QDateTime &at = QDateTime::currentDateTimeUtc());
    // The events of the change begun by start(); without one they write nothing and
    // return false (unless the journal is off).
    bool sent(const QString &address, const QString &id, const QString &name, const QString &from,
              const QString &to, const QDateTime &at = QDateTime::currentDateTimeUtc());
    bool reported(const QString &address, const QString &id, const QString &name,
                  const QString &busy, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // outcome: "completed", "stopped", "abandoned", "not connected" or "reloaded".
    // Ends the change.
    bool end(const QString &outcome, const QDateTime &at = QDateTime::currentDateTimeUtc());

    // Any event as it stands. The reader skips lines whose times are not of
    // journalTime's form.
    bool write(const JournalEvent &event);

    // Between hold() and release() the events' lines are kept, and release() writes
    // them in one write: the lines of one moment reach the file together, for one
    // system call. Without a hold every line is written at once.
    void hold();
    bool release();

    // The change being recorded, empty between changes.
    QString change() const { return currentChange; }
    // Why the last call that failed failed: the system's words, or "not a regular file".
    QString errorString() const { return error; }

    // Releases the file; the next event opens it again.
    void close();

private:
    // Fills in the time and the change, unless no change was started.
    bool inChange(JournalEvent::Kind kind, const QDateTime &at, JournalEvent *event);
    bool append(const QByteArray &line);
    bool openFile();
    // Watches the file under its name, for fileMayHaveChanged.
    void watchFile();
    void closeWatch();
    // Whether the file may have been removed, replaced or renamed since the last
    // call: true when the watch saw an event, and always without a watch.
    bool fileMayHaveChanged();

    QString filePath;
    int fd = -1;
    int watchFd = -1;
    bool fileEmpty = false;  // the header comes first
    bool needsBreak = false; // the file ends inside a line (a write cut short, an edit)
    bool holding = false;
    QByteArray heldLines;
    QString currentChange;
    QString previousChange;
    QString error;
};

// At most this much of the end of a journal is read: a few thousand changes of a
// thousand channels each.
constexpr qint64 kJournalTailBytes = 8 * kMiB;

// The events of a journal's bytes, in file order. Header lines, blank lines, and
// lines that are not events (damaged, cut short at the end, of an unknown event, with
// a time not of journalTime's form, with other than nine fields) are left out; the
// lines skipped are counted. A damaged line costs only itself: reading goes on at
// the next line, even after an opening quote that is never closed.
QList<JournalEvent> parseJournal(const QByteArray &bytes, int *skippedLines = nullptr);

struct JournalRead
{
    FileRead::Status status = FileRead::CannotOpen;
    QString error; // FileRead::reason when not ok
    QList<JournalEvent> events;
    int skippedLines = 0;

    bool ok() const { return status == FileRead::Ok; }
};

// The events of the last maxBytes of the journal at path (a regular file only), from
// the first whole line inside them.
JournalRead readJournal(const QString &path, qint64 maxBytes = kJournalTailBytes);

struct JournalChange
{
    QString change;             // empty when none was found
    QList<JournalEvent> events; // its start first, then its events in file order

    bool found() const { return !change.isEmpty(); }
    // Whether an end event was recorded; a change without one still counts (the
    // program may have ended during it).
    bool ended() const;
};

// The last change recorded for modeFile (its start's detail compared by
// sameModeFile). A change whose start lies before the part that was read is not seen.
JournalChange lastChange(const QList<JournalEvent> &events, const QString &modeFile);

struct UndoValue
{
    QString address;
    QString id;
    QString name;
    QString from; // the value before the change
};

// Per channel address sent by the change, the from value of its first sent event, in
// the order the addresses were first sent.
QList<UndoValue> undoValues(const JournalChange &change);
