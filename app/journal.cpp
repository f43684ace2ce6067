#include "app/journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <QSysInfo>
#include <QtDebug>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFieldCount = 10;
// Journals written before the by field have lines of one field less.
constexpr int kOlderFieldCount = kFieldCount - 1;
const char *const kFieldNames[kFieldCount] = {"time", "change", "event", "address", "id",
                                              "name", "from",   "to",    "detail",  "by"};
const char *const kEventNames[] = {"start", "sent", "reported", "end", "verified", "refused"};
constexpr int kKindCount = int(sizeof kEventNames / sizeof *kEventNames);
// How much of the end of the journal a start reads first for the starts before it.
constexpr qint64 kStartTailBytes = 64 * 1024;
// A start opens the file again when another writer renamed or replaced it between
// the open and the lock; this many times at most.
constexpr int kStartAttempts = 4;
const QByteArray kUtf8Bom("\xef\xbb\xbf");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The words for a failed openRegularFileForAppend: a target that is not a regular
// file leaves EINVAL, or what the open gave (EISDIR for a directory, ENXIO for a FIFO
// without a reader).
QString appendFailure(int error)
{
    if (error == EINVAL || error == EISDIR || error == ENXIO) {
        FileRead refused;
        refused.status = FileRead::NotRegular;
        return refused.reason(0);
    }
    return systemError(error);
}

// The ASCII characters that would end a field early: a comma, a quote, a line break.
constexpr std::array<bool, 0x80> kEndsField = [] {
    std::array<bool, 0x80> ends{};
    ends[','] = ends['"'] = ends['\n'] = ends['\r'] = true;
    return ends;
}();

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Copies value to to, and moves to past it, if it is a field that needs no quotes:
// plain ASCII without a comma, a quote or a line break, and without white space at
// either end that a spreadsheet would trim. Most fields are, and a change writes a
// line for every channel sent and every report. False, with some of it copied,
// otherwise.
bool copyPlain(const QString &value, char *&to)
{
    const qsizetype n = value.size();
    if (n == 0)
        return true;
    const auto *const from = reinterpret_cast<const char16_t *>(value.constData());
    if (isBlank(from[0]) || isBlank(from[n - 1]))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = from[i];
        if (c >= 0x80 || kEndsField[c])
            return false;
        to[i] = char(c);
    }
    to += n;
    return true;
}

// Appends value to out, quoted as CSV quotes: where a comma, a quote or a line break
// would end the field early, and where a spreadsheet would trim leading or trailing
// white space. Values that a spreadsheet takes for a formula (=, +, -, @ first) are
// left as they are: a guarding prefix would be read back as part of the value, and
// the journal must read back exactly (a negative number starts with '-').
void appendCsvField(QByteArray &out, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    const bool blankEnd =
        !value.isEmpty() && (isBlank(value.front().unicode()) || isBlank(value.back().unicode()));
    const bool quote = blankEnd || bytes.contains(',') || bytes.contains('"') ||
                       bytes.contains('\n') || bytes.contains('\r');
    if (!quote) {
        out += bytes;
        return;
    }
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// yyyy-MM-ddTHH:mm:ss.zzz, digits where the form has digits.
bool isJournalTime(const QByteArray &text)
{
    static const char form[] = "0000-00-00T00:00:00.000";
    if (text.size() != qsizetype(sizeof(form) - 1))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (form[i] == '0' ? !isDigit(text.at(i)) : text.at(i) != form[i])
            return false;
    }
    return true;
}

enum class Scan { Record, Damaged };

// One CSV record from pos: fields separated by commas, a field either plain (no quote
// inside) or quoted (quotes doubled inside, line breaks allowed), the record ended by
// LF, CRLF or CR outside quotes. A record that the end of the bytes cuts short, a
// stray quote, or an eleventh field make it Damaged.
Scan scanRecord(const QByteArray &bytes, qsizetype pos, QList<QByteArray> *fields, qsizetype *next)
{
    fields->clear();
    const char *const begin = bytes.constData();
    const char *const end = begin + bytes.size();
    const char *p = begin + pos;
    for (;;) {
        QByteArray field;
        if (p < end && *p == '"') {
            ++p;
            for (;;) {
                const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
                if (!quote)
                    return Scan::Damaged;
                field.append(p, quote - p);
                p = quote + 1;
                if (p < end && *p == '"') {
                    field += '"';
                    ++p;
                    continue;
                }
                break;
            }
        } else {
            const char *start = p;
            while (p < end && *p != ',' && *p != '\n' && *p != '\r') {
                if (*p == '"')
                    return Scan::Damaged;
                ++p;
            }
            field = QByteArray(start, p - start);
        }
        if (p == end || (*p != ',' && *p != '\n' && *p != '\r'))
            return Scan::Damaged;
        if (fields->size() == kFieldCount)
            return Scan::Damaged;
        fields->append(field);
        if (*p == ',') {
            ++p;
            continue;
        }
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        *next = p - begin;
        return Scan::Record;
    }
}

// The start of the line after the one at pos, or the size when there is none.
qsizetype nextLine(const QByteArray &bytes, qsizetype pos)
{
    const qsizetype size = bytes.size();
    while (pos < size && bytes.at(pos) != '\n' && bytes.at(pos) != '\r')
        ++pos;
    if (pos < size && bytes.at(pos) == '\r' && pos + 1 < size && bytes.at(pos + 1) == '\n')
        ++pos;
    return qMin(pos + 1, size);
}

bool hasEventWidth(const QList<QByteArray> &fields)
{
    return fields.size() == kFieldCount || fields.size() == kOlderFieldCount;
}

bool isHeader(const QList<QByteArray> &fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        QByteArray field = fields.at(i);
        // A spreadsheet that saves the file back may put a byte-order mark first.
        if (i == 0 && field.startsWith(kUtf8Bom))
            field.remove(0, kUtf8Bom.size());
        if (field != kFieldNames[i])
            return false;
    }
    return true;
}

// A field's text as it was written: QString::fromUtf8 drops a byte-order mark that
// begins its input, which here would be the value's own first character.
QString fieldText(const QByteArray &field)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(field);
}

bool toEvent(const QList<QByteArray> &fields, JournalEvent *event)
{
    if (!isJournalTime(fields.at(0)) || !isJournalTime(fields.at(1)))
        return false;
    int kind = 0;
    while (kind < kKindCount && fields.at(2) != kEventNames[kind])
        ++kind;
    if (kind == kKindCount)
        return false;
    event->time = QString::fromLatin1(fields.at(0));
    event->change = QString::fromLatin1(fields.at(1));
    event->kind = JournalEvent::Kind(kind);
    event->address = fieldText(fields.at(3));
    event->id = fieldText(fields.at(4));
    event->name = fieldText(fields.at(5));
    event->from = fieldText(fields.at(6));
    event->to = fieldText(fields.at(7));
    event->detail = fieldText(fields.at(8));
    event->by = fields.size() == kFieldCount ? fieldText(fields.at(9)) : QString();
    return true;
}

} // namespace

bool JournalEvent::operator==(const JournalEvent &other) const
{
    return time == other.time && change == other.change && kind == other.kind &&
           address == other.address && id == other.id && name == other.name && from == other.from &&
           to == other.to && detail == other.detail && by == other.by;
}

QString journalEventName(JournalEvent::Kind kind)
{
    return QString::fromLatin1(kEventNames[kind]);
}

QString journalTime(const QDateTime &at)
{
    // Formatted by hand: a format string is parsed anew at every call, and a change
    // writes a line for every channel sent and every report. The local date and time
    // of one second are kept: each conversion to local time reads the zone file
    // again, and the offset never changes within a second.
    // The text of the last millisecond is kept too, shared: a batch's lines carry one
    // time.
    struct Kept
    {
        qint64 utc = std::numeric_limits<qint64>::min();
        QString text;
    };
    static thread_local Kept last;
    static thread_local Kept lastMilli;
    const qint64 ms = at.toMSecsSinceEpoch();
    if (ms == lastMilli.utc)
        return lastMilli.text;
    const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    if (second != last.utc) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(second).toLocalTime();
        const QDate date = local.date();
        const QTime time = local.time();
        last.text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                      date.day(), time.hour(), time.minute(), time.second());
        last.utc = second;
    }
    const int milli = int(ms - second * 1000);
    QString text;
    text.reserve(last.text.size() + 4);
    text += last.text;
    text += u'.';
    text += QChar(u'0' + milli / 100);
    text += QChar(u'0' + milli / 10 % 10);
    text += QChar(u'0' + milli % 10);
    lastMilli.utc = ms;
    lastMilli.text = text;
    return text;
}

QString journalModeFile(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString selectionNote(int selected, int channels)
{
    if (selected >= channels)
        return QString();
    return QStringLiteral(" · %1 of %2 channels selected").arg(selected).arg(channels);
}

QString journalStarter(const QString &who)
{
    QString user;
    if (const passwd *entry = ::getpwuid(::geteuid()))
        user = QString::fromLocal8Bit(entry->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return who + u' ' + user + u'@' + QSysInfo::machineHostName();
}

namespace {

QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString directory = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!directory.isEmpty() && !info.fileName().isEmpty())
        return directory + u'/' + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

bool sameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (resolvedPath(a) == resolvedPath(b))
        return true;
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

JournalClash journalClash(const QString &journal, const QString &modeFile,
                          const QString &configFile, const QString &keyFile, const QString &logFile)
{
    if (sameFile(journal, modeFile))
        return JournalClash::ModeFile;
    if (sameFile(journal, configFile))
        return JournalClash::Configuration;
    if (sameFile(journal, keyFile))
        return JournalClash::KeyFile;
    if (sameFile(journal, logFile))
        return JournalClash::LogFile;
    return JournalClash::None;
}

QString rotatedJournalPath(const QString &path)
{
    return path + QStringLiteral(".1");
}

qint64 journalMaxBytesOf(const QString &text)
{
    bool ok = false;
    const double mebibytes = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(mebibytes) && mebibytes > 0)
        return qint64(qMin(mebibytes * double(kMiB), 1e18));
    qDebug().noquote() << "CHANGE_JOURNAL_MAX is no positive number of MiB, taken as"
                       << kDefaultJournalMaxBytes / kMiB << ":" << text;
    return kDefaultJournalMaxBytes;
}

QByteArray journalHeader()
{
    QByteArray header;
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0)
            header += ',';
        header += kFieldNames[i];
    }
    return header + '\n';
}

namespace {

void appendJournalLine(QByteArray &out, const JournalEvent &event)
{
    const QString *const fields[kFieldCount] = {
        &event.time, &event.change, nullptr,   &event.address, &event.id,
        &event.name, &event.from,   &event.to, &event.detail,  &event.by};
    const QByteArrayView kind(kEventNames[event.kind]);
    // Plain fields take one byte a character: the line is sized once and copied into
    // place. A field that is not plain sends the whole line the longer way.
    qsizetype size = kind.size() + kFieldCount; // the commas and the line feed
    for (const QString *field : fields)
        size += field ? field->size() : 0;
    const qsizetype at = out.size();
    out.resize(at + size);
    char *to = out.data() + at;
    bool plain = true;
    for (int i = 0; plain && i < kFieldCount; ++i) {
        if (i > 0)
            *to++ = ',';
        if (fields[i]) {
            plain = copyPlain(*fields[i], to);
        } else {
            std::memcpy(to, kind.data(), size_t(kind.size()));
            to += kind.size();
        }
    }
    if (plain) {
        *to = '\n';
        return;
    }
    out.truncate(at);
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0)
            out += ',';
        if (fields[i])
            appendCsvField(out, *fields[i]);
        else
            out += kind;
    }
    out += '\n';
}

} // namespace

QByteArray journalLine(const JournalEvent &event)
{
    QByteArray line;
    line.reserve(128);
    appendJournalLine(line, event);
    return line;
}

ChangeJournal::ChangeJournal(const QString &path) : filePath(path)
{
}

ChangeJournal::~ChangeJournal()
{
    release();
    close();
}

void ChangeJournal::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    closeWatch();
}

bool ChangeJournal::start(const QString &modeFile, const QString &mode, const QString &by,
                          const QDateTime &at, const QString &selection)
{
    skipping = false;
    JournalEvent event;
    event.kind = JournalEvent::Start;
    event.to = mode;
    event.detail = journalModeFile(modeFile) + selection;
    event.by = by;
    const bool wrote = writeStart(&event, at.isValid() ? at : QDateTime::currentDateTimeUtc());
    currentChange = previousChange = event.change;
    return wrote;
}

void ChangeJournal::skipChange()
{
    currentChange.clear();
    skipping = true;
}

namespace {

// Holds the advisory lock of a descriptor while it lives.
class FileLock
{
public:
    explicit FileLock(int fd) : fd(fd)
    {
        // Another writer holds it only while it reads the end of the file and writes
        // one line. Where the file system has no such locks, the start goes on unlocked.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(fd, LOCK_UN); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd;
};

// The change ids of the starts at the end of the journal: read from its last
// kStartTailBytes, then more, until a start is among them.
void addLastStarts(const QString &path, QSet<QString> *taken, bool *endsInsideLine)
{
    for (qint64 bytes = kStartTailBytes;; bytes *= 8) {
        bytes = qMin(bytes, kJournalTailBytes);
        const FileRead read = readRegularFileTail(path, bytes);
        if (!read.ok())
            return;
        *endsInsideLine = !read.bytes.isEmpty() && !read.bytes.endsWith('\n');
        bool found = false;
        for (const JournalEvent &event : parseJournal(read.bytes)) {
            if (event.kind == JournalEvent::Start) {
                taken->insert(event.change);
                found = true;
            }
        }
        if (found || bytes == kJournalTailBytes || read.bytes.size() < bytes)
            return;
    }
}

} // namespace

bool ChangeJournal::isTheNamedFile()
{
    struct stat mine;
    struct stat named;
    return fd >= 0 && ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 &&
           ::stat(QFile::encodeName(filePath).constData(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool ChangeJournal::writeStart(JournalEvent *event, QDateTime when)
{
    QSet<QString> taken;
    if (!previousChange.isEmpty())
        taken.insert(previousChange);
    auto takeTime = [&] {
        while (taken.contains(journalTime(when)))
            when = when.addMSecs(1);
        event->time = event->change = journalTime(when);
    };
    if (filePath.isEmpty()) {
        takeTime();
        return true;
    }
    // What was held goes first, so that the file keeps the order of the events.
    bool wroteHeld = true;
    if (!heldLines.isEmpty()) {
        wroteHeld = append(heldLines);
        heldLines.resize(0);
    }
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (fd >= 0 && fileMayHaveChanged() && !isTheNamedFile())
            close();
        if (fd < 0 && !openFile()) {
            takeTime();
            return false;
        }
        bool again = false;
        bool wrote = false;
        {
            const FileLock lock(fd);
            struct stat info;
            // Another writer may have rotated the file between the open and the lock.
            if (!isTheNamedFile() || ::fstat(fd, &info) != 0) {
                again = true;
            } else {
                fileEmpty = info.st_size == 0;
                addLastStarts(filePath, &taken, &needsBreak);
                if (maxFileBytes > 0 && info.st_size > maxFileBytes &&
                    ::rename(QFile::encodeName(filePath).constData(),
                             QFile::encodeName(rotatedJournalPath(filePath)).constData()) == 0) {
                    again = true; // a new file, under a lock of its own
                } else {
                    takeTime();
                    wrote = append(journalLine(*event));
                }
            }
        }
        if (!again)
            return wroteHeld && wrote;
        close();
    }
    takeTime();
    return append(journalLine(*event)) && wroteHeld;
}

bool ChangeJournal::inChange(JournalEvent::Kind kind, const QDateTime &at, JournalEvent *event)
{
    if (currentChange.isEmpty() && isOn()) {
        error = QStringLiteral("no change started");
        return false;
    }
    event->time = journalTime(at);
    event->change = currentChange;
    event->kind = kind;
    return true;
}

bool ChangeJournal::sent(const QString &address, const QString &id, const QString &name,
                         const QString &from, const QString &to, const QDateTime &at)
{
    if (skipping)
        return true;
    JournalEvent event;
    if (!inChange(JournalEvent::Sent, at, &event))
        return false;
    event.address = address;
    event.id = id;
    event.name = name;
    event.from = from;
    event.to = to;
    return write(event);
}

bool ChangeJournal::reported(const QString &address, const QString &id, const QString &name,
                             const QString &busy, const QDateTime &at)
{
    if (skipping)
        return true;
    JournalEvent event;
    if (!inChange(JournalEvent::Reported, at, &event))
        return false;
    event.address = address;
    event.id = id;
    event.name = name;
    event.detail = busy;
    return write(event);
}

bool ChangeJournal::verified(const QString &address, const QString &id, const QString &name,
                             const QString &seen, const QString &toBe, const QString &detail,
                             const QDateTime &at)
{
    if (skipping)
        return true;
    JournalEvent event;
    if (!inChange(JournalEvent::Verified, at, &event))
        return false;
    event.address = address;
    event.id = id;
    event.name = name;
    event.from = seen;
    event.to = toBe;
    event.detail = detail;
    return write(event);
}

bool ChangeJournal::refused(const QString &address, const QString &id, const QString &name,
                            const QString &to, const QString &text, const QDateTime &at)
{
    if (skipping)
        return true;
    JournalEvent event;
    if (!inChange(JournalEvent::Refused, at, &event))
        return false;
    event.address = address;
    event.id = id;
    event.name = name;
    event.to = to;
    event.detail = text;
    return write(event);
}

bool ChangeJournal::end(const QString &outcome, const QDateTime &at)
{
    if (skipping) {
        skipping = false;
        return true;
    }
    JournalEvent event;
    if (!inChange(JournalEvent::End, at, &event))
        return false;
    event.detail = outcome;
    currentChange.clear();
    return write(event);
}

bool ChangeJournal::write(const JournalEvent &event)
{
    if (holding) {
        appendJournalLine(heldLines, event);
        return true;
    }
    return append(journalLine(event));
}

void ChangeJournal::hold()
{
    holding = true;
}

bool ChangeJournal::release()
{
    holding = false;
    if (heldLines.isEmpty())
        return true;
    // Emptied with its room kept: the next batch's lines fill it again.
    const bool wrote = append(heldLines);
    heldLines.resize(0);
    return wrote;
}

bool ChangeJournal::openFile()
{
    // Opening a FIFO for writing would wait for a reader; only a regular file is written.
    fd = openRegularFileForAppend(filePath);
    if (fd < 0) {
        error = appendFailure(errno);
        return false;
    }
    struct stat mine;
    if (::fstat(fd, &mine) != 0) {
        error = systemError(errno);
        close();
        return false;
    }
    fileEmpty = mine.st_size == 0;
    watchFile();
    // The descriptor is write-only: whether the file ends inside a line is read from a
    // second descriptor, of the same file only. The same comparison tells that the
    // watch, set on the name before it, is on the file written.
    needsBreak = false;
    bool same = false;
    struct stat info;
    const int reader =
        ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) {
        char last = '\n';
        same =
            ::fstat(reader, &info) == 0 && mine.st_dev == info.st_dev && mine.st_ino == info.st_ino;
        if (same && info.st_size > 0 && ::pread(reader, &last, 1, info.st_size - 1) == 1)
            needsBreak = last != '\n';
        ::close(reader);
    }
    if (!same)
        closeWatch();
    return true;
}

void ChangeJournal::watchFile()
{
    closeWatch();
    watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd < 0)
        return;
    // A removal or a replacement lowers the link count (IN_ATTRIB); a rename moves it.
    if (::inotify_add_watch(watchFd, QFile::encodeName(filePath).constData(),
                            IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0)
        closeWatch();
}

void ChangeJournal::closeWatch()
{
    if (watchFd >= 0)
        ::close(watchFd);
    watchFd = -1;
}

bool ChangeJournal::fileMayHaveChanged()
{
    if (watchFd < 0)
        return true;
    // The events of an unlink or a rename are queued before that call returns.
    alignas(struct inotify_event) char events[4096];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(watchFd, events, sizeof events);
        if (got > 0) {
            any = true;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return any;
        } else {
            closeWatch();
            return true;
        }
    }
}

bool ChangeJournal::append(const QByteArray &line)
{
    if (filePath.isEmpty())
        return true;
    // A file removed, replaced or renamed (rotated) since the last line would take
    // the lines where nobody looks: the name is opened again. The file is looked at
    // only when its watch saw it change: a status query before every write makes the
    // system take a fine-grained time stamp, and so a metadata update, at every write.
    if (fd >= 0 && fileMayHaveChanged()) {
        struct stat info;
        if (!isTheNamedFile() || ::fstat(fd, &info) != 0)
            close();
        else
            fileEmpty = info.st_size == 0;
    }
    if (fd < 0 && !openFile())
        return false;

    QByteArray out;
    if (fileEmpty)
        out = journalHeader();
    else if (needsBreak)
        out = "\n"; // the cut line stays one damaged line, this one stays whole
    out += line;

    // One write of the whole lines, which the system holds once it returns: a reader
    // sees it at once, and it survives the program (not a power cut: no sync per line).
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t wrote = ::write(fd, out.constData() + done, size_t(out.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            error = systemError(wrote < 0 ? errno : EIO);
            if (done > 0) {
                fileEmpty = false;
                needsBreak = out.at(done - 1) != '\n';
            }
            return false;
        }
        done += wrote;
    }
    fileEmpty = false;
    needsBreak = false;
    return true;
}

QList<JournalEvent> parseJournal(const QByteArray &bytes, int *skippedLines)
{
    QList<JournalEvent> events;
    int skipped = 0;
    QList<QByteArray> fields;
    fields.reserve(kFieldCount + 1);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype next = pos;
        const Scan scan = scanRecord(bytes, pos, &fields, &next);
        JournalEvent event;
        if (scan == Scan::Record && hasEventWidth(fields) && toEvent(fields, &event)) {
            events.append(event);
            pos = next;
            continue;
        }
        const bool blank = scan == Scan::Record && fields.size() == 1 && fields.at(0).isEmpty();
        const bool header = scan == Scan::Record && hasEventWidth(fields) && isHeader(fields);
        if (!blank && !header)
            ++skipped;
        // Only the first line is given up: a stray opening quote must not take the
        // events of the lines after it along.
        pos = nextLine(bytes, pos);
    }
    if (skippedLines)
        *skippedLines = skipped;
    return events;
}

JournalRead readJournal(const QString &path, qint64 maxBytes)
{
    JournalRead read;
    const FileRead file = readRegularFileTail(path, maxBytes);
    read.status = file.status;
    if (!file.ok()) {
        read.error = file.reason(maxBytes);
        return read;
    }
    read.events = parseJournal(file.bytes, &read.skippedLines);
    return read;
}

bool JournalChange::ended() const
{
    for (const JournalEvent &event : events) {
        if (event.kind == JournalEvent::End)
            return true;
    }
    return false;
}

QList<QList<qsizetype>> journalChangeGroups(const QList<JournalEvent> &events)
{
    QList<QList<qsizetype>> groups;
    // Events name their change; a second start of one id (two changes begun in one
    // millisecond, in journals from before the lock) begins a change of its own.
    QHash<QString, qsizetype> groupOf;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const JournalEvent &event = events.at(i);
        if (event.kind == JournalEvent::Start) {
            groupOf.insert(event.change, groups.size());
            groups.append(QList<qsizetype>{i});
            continue;
        }
        const auto group = groupOf.constFind(event.change);
        if (group != groupOf.cend())
            groups[*group].append(i);
        // Otherwise its start lies before the part read.
    }
    return groups;
}

JournalChange lastChange(const QList<JournalEvent> &events, const QSet<QString> &addresses)
{
    const QList<QList<qsizetype>> groups = journalChangeGroups(events);
    JournalChange found;
    for (qsizetype k = groups.size() - 1; k >= 0; --k) {
        const QList<qsizetype> &group = groups.at(k);
        bool touches = false; // sent one of the addresses
        bool outside = false; // sent another channel
        for (const qsizetype i : group) {
            const JournalEvent &event = events.at(i);
            if (event.kind == JournalEvent::Sent)
                (addresses.contains(event.address) ? touches : outside) = true;
        }
        if (!touches)
            continue;
        if (outside)
            return found;
        found.change = events.at(group.constFirst()).change;
        for (const qsizetype i : group)
            found.events.append(events.at(i));
        return found;
    }
    return found;
}

JournalChange lastChangeInJournal(const QString &path, const QSet<QString> &addresses,
                                  qint64 maxBytes)
{
    const JournalRead read = readJournal(path, maxBytes);
    if (read.ok()) {
        const JournalChange found = lastChange(read.events, addresses);
        if (found.found())
            return found;
    } else if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        return {};
    }
    const JournalRead older = readJournal(rotatedJournalPath(path), maxBytes);
    if (!older.ok())
        return {};
    // A change begun before the rotation goes on in the new file.
    return lastChange(older.events + read.events, addresses);
}

QList<UndoValue> undoValues(const JournalChange &change)
{
    QList<UndoValue> values;
    QHash<QString, bool> seen;
    for (const JournalEvent &event : change.events) {
        if (event.kind != JournalEvent::Sent || seen.contains(event.address))
            continue;
        seen.insert(event.address, true);
        values.append({event.address, event.id, event.name, event.from});
    }
    return values;
}
