#include "util/boundedfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens without blocking (a FIFO without a writer would hold open() for good) and
// checks the descriptor. Returns -1 and fills result on failure.
int openChecked(const QString &path, int flags, FileRead *result, struct stat *info)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        result->status = FileRead::CannotOpen;
        result->error = systemError(ENOENT);
        return -1;
    }
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        result->status = FileRead::CannotOpen;
        result->error = systemError(errno);
        return -1;
    }
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        result->status = FileRead::NotRegular;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from fd until the end or until more than limit bytes have come.
bool readAll(int fd, qint64 limit, QByteArray *bytes, FileRead *result)
{
    constexpr qint64 kChunk = 64 * 1024;
    bytes->clear();
    for (;;) {
        const qint64 room = qMin(kChunk, limit + 1 - bytes->size());
        if (room <= 0)
            return true;
        const qsizetype old = bytes->size();
        bytes->resize(old + room);
        const ssize_t got = ::read(fd, bytes->data() + old, size_t(room));
        if (got < 0 && errno == EINTR) {
            bytes->resize(old);
            continue;
        }
        if (got < 0) {
            result->status = FileRead::ReadFailed;
            result->error = systemError(errno);
            bytes->clear();
            return false;
        }
        bytes->resize(old + got);
        if (got == 0)
            return true;
    }
}

} // namespace

QString FileRead::reason(qint64 maxBytes) const
{
    switch (status) {
    case NotRegular:
        return QCoreApplication::translate("FileRead", "not a regular file");
    case TooLarge:
        return QCoreApplication::translate("FileRead", "larger than %1 MiB").arg(maxBytes / kMiB);
    default:
        return error;
    }
}

FileRead readRegularFile(const QString &path, qint64 maxBytes)
{
    FileRead result;
    struct stat info;
    const int fd = openChecked(path, O_RDONLY, &result, &info);
    if (fd < 0)
        return result;
    if (info.st_size > maxBytes) {
        result.status = FileRead::TooLarge;
    } else if (readAll(fd, maxBytes, &result.bytes, &result)) {
        // A file that grew while it was read is held to the same bound.
        if (result.bytes.size() > maxBytes) {
            result.bytes.clear();
            result.status = FileRead::TooLarge;
        } else {
            result.status = FileRead::Ok;
        }
    }
    ::close(fd);
    return result;
}

FileRead readRegularFileTail(const QString &path, qint64 maxBytes)
{
    FileRead result;
    struct stat info;
    const int fd = openChecked(path, O_RDONLY, &result, &info);
    if (fd < 0)
        return result;
    // One byte before the tail tells whether its first line is whole.
    const bool cut = qint64(info.st_size) > maxBytes;
    const qint64 start = cut ? qint64(info.st_size) - maxBytes - 1 : 0;
    if (start > 0 && ::lseek(fd, off_t(start), SEEK_SET) < 0) {
        result.status = FileRead::ReadFailed;
        result.error = systemError(errno);
    } else if (readAll(fd, maxBytes, &result.bytes, &result)) {
        // The first byte read lies before the tail, or the file grew while it was read:
        // the lines after its first line feed are whole and within the bound.
        if (cut || result.bytes.size() > maxBytes) {
            const qsizetype lineEnd = result.bytes.indexOf('\n');
            result.bytes.remove(0, lineEnd < 0 ? result.bytes.size() : lineEnd + 1);
        }
        result.status = FileRead::Ok;
    }
    ::close(fd);
    return result;
}

int openRegularFileForAppend(const QString &path)
{
    FileRead result;
    struct stat info;
    const int fd = openChecked(path, O_WRONLY | O_APPEND | O_CREAT, &result, &info);
    if (fd < 0) {
        if (result.status == FileRead::NotRegular)
            errno = EINVAL;
        return -1;
    }
    // Writes to a regular file never block; the flag only served the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

QStringList textLinesOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    QStringList lines;
    while (!in.atEnd())
        lines.append(in.readLine());
    return lines;
}
