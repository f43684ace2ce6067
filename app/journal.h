#pragma once

// The change journal: every mode change appends one CSV line per event to a file, so
// that an operator can see afterwards what was sent, and the last change of a mode
// file can be undone from the values the channels had before it. Writing and reading
// are pure CSV; no widget is involved, so the window only calls them.
//
// The file (time,change,event,address,id,name,from,to,detail,by) is read back exactly:
// a field is quoted only where CSV needs it, and nothing is ever added to a value.
// Lines without the last field, of journals written before it, read with it empty.

#include "util/boundedfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

struct JournalEvent
{
    enum Kind { Start, Sent, Reported, End, Verified, Refused };

    QString time;   // local ISO 8601 with milliseconds: 2026-12-31T12:34:56.789
    QString change; // the time of the change's start event, in the same form
    Kind kind = Start;
    QString address;
    QString id;
    QString name;
    QString from;
    QString to;
    QString detail;
    QString by; // on a start: who started the change, and where (journalStarter)

    bool operator==(const JournalEvent &other) const;
    bool operator!=(const JournalEvent &other) const { return !(*this == other); }
};

// "start", "sent", "reported", "end", "verified".
QString journalEventName(JournalEvent::Kind kind);

// The form of the time and change fields, in local time.
QString journalTime(const QDateTime &at);

// How a mode file is named in a start event: its absolute, cleaned path.
QString journalModeFile(const QString &path);
// What a start's detail adds to the mode file's name when not every channel is
// ticked: " · 12 of 17 channels selected"; empty when all are.
QString selectionNote(int selected, int channels);

// The by field of a start: who ("window", "node ScanNode", "headless"), then the
// operating-system user and the host: "window ops@beamline3".
QString journalStarter(const QString &who);

// Whether two names lead to one file: the same resolved path (canonical where the
// file exists, so that a symbolic link counts; the canonical directory and the name,
// or the cleaned absolute path, otherwise), or the same file on disk (a hard link).
// An empty name is no file's.
bool sameFile(const QString &a, const QString &b);

// Which file that Quarvel reads the journal would overwrite, if any.
enum class JournalClash { None, ModeFile, Configuration, KeyFile, LogFile };
JournalClash journalClash(const QString &journal, const QString &modeFile,
                          const QString &configFile, const QString &keyFile,
                          const QString &logFile);

// The journal is renamed to this when it has grown past its bound (FILE.1).
QString rotatedJournalPath(const QString &path);
constexpr qint64 kDefaultJournalMaxBytes = 64 * kMiB;
// The bound of CHANGE_JOURNAL_MAX's text, in MiB (decimals allowed); anything but a
// positive number gives the default, with a debug line.
qint64 journalMaxBytesOf(const QString &text);

// "time,change,event,address,id,name,from,to,detail,by\n".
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

    // A new change: its start event names the mode file (see journalModeFile), the
    // mode last selected (empty when the to-be values were typed) and who started it
    // (journalStarter). The change is identified by the start's time. The start is
    // written under an advisory lock of the file, after reading the starts at its
    // end: a time that one of them has, or this object's previous start, is moved on
    // a millisecond at a time, so that no two changes of one journal share it, even
    // from two programs. Held lines (hold) are written first, the start at once.
    // A file larger than maxBytes() is renamed to rotatedJournalPath first (replacing
    // an older one), and a new file begins.
    // selection (selectionNote) follows the mode file's name in the detail.
    bool start(const QString &modeFile, const QString &mode, const QString &by = QString(),
               const QDateTime &at = QDateTime::currentDateTimeUtc(),
               const QString &selection = QString());
    // A change that goes on without the journal: its events, up to its end or the
    // next start, write nothing and succeed.
    void skipChange();
    // The events of the change begun by start(); without one they write nothing and
    // return false (unless the journal is off).
    bool sent(const QString &address, const QString &id, const QString &name, const QString &from,
              const QString &to, const QDateTime &at = QDateTime::currentDateTimeUtc());
    bool reported(const QString &address, const QString &id, const QString &name,
                  const QString &busy, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // A channel checked after the last batch: seen is the value it showed, toBe the
    // value it was to reach; detail "reached", "not reached", "busy" or "not read".
    bool verified(const QString &address, const QString &id, const QString &name,
                  const QString &seen, const QString &toBe, const QString &detail,
                  const QDateTime &at = QDateTime::currentDateTimeUtc());
    // The device answered the value sent (to) with an error: text is its answer.
    bool refused(const QString &address, const QString &id, const QString &name, const QString &to,
                 const QString &text, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // outcome: "completed", "stopped", "refused", "abandoned", "not connected" or "reloaded".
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

    void setMaxBytes(qint64 bytes) { maxFileBytes = bytes; }
    qint64 maxBytes() const { return maxFileBytes; }

private:
    // Fills in the time and the change, unless no change was started.
    bool inChange(JournalEvent::Kind kind, const QDateTime &at, JournalEvent *event);
    bool append(const QByteArray &line);
    // The start under the lock; fills in its time and change.
    bool writeStart(JournalEvent *event, QDateTime when);
    // Whether the descriptor is still the file of the name.
    bool isTheNamedFile();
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
    bool skipping = false;
    qint64 maxFileBytes = kDefaultJournalMaxBytes;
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
// a time not of journalTime's form, with other than nine or ten fields) are left out; the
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

// The events of each change, as indices into events in file order: its start first,
// then its events. A second start of one id begins a change of its own; an event
// whose start lies before the part read belongs to none.
QList<QList<qsizetype>> journalChangeGroups(const QList<JournalEvent> &events);

// The change to undo for a grid of these channel addresses: the last change that sent
// a value to one of them, when every channel it sent is one of them; none when that
// change also sent channels outside them (undoing an earlier one would put its
// channels back two changes). Changes that sent none of them are passed over,
// whatever mode file they were made from. A change whose start lies before the part
// that was read is not seen.
JournalChange lastChange(const QList<JournalEvent> &events, const QSet<QString> &addresses);

// lastChange in the journal at path, or, when that holds no change of the addresses,
// in its rotated predecessor followed by it. None when the journal cannot be read.
JournalChange lastChangeInJournal(const QString &path, const QSet<QString> &addresses,
                                  qint64 maxBytes = kJournalTailBytes);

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
