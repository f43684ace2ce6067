#pragma once

// Reading a file that an operator names, without letting the file decide how long
// the program waits or how much memory it takes: only a regular file is read, and
// only up to a stated size. Opening a FIFO blocks until a writer comes, and a device
// such as /dev/zero never ends; the file is opened without blocking and checked on
// the opened descriptor, so a FIFO swapped in after a check of the name is refused too.

#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr qint64 kMiB = 1024 * 1024;

struct FileRead
{
    enum Status {
        Ok,
        CannotOpen, // missing, unreadable, an empty name: what a failed open always was
        NotRegular, // a directory, a FIFO, a device, a socket
        TooLarge,   // a regular file beyond the bound
        ReadFailed, // opened, but reading it failed
    };
    Status status = CannotOpen;
    QByteArray bytes;
    QString error; // the system's words, when CannotOpen or ReadFailed

    bool ok() const { return status == Ok; }
    // "not a regular file" or "larger than N MiB" (N = maxBytes in MiB) for the two
    // refusals that a missing file never gives; the system's words otherwise.
    QString reason(qint64 maxBytes) const;
    // True for NotRegular and TooLarge, whose reason the operator cannot guess.
    bool refused() const { return status == NotRegular || status == TooLarge; }
};

// The whole file, when it is a regular file of at most maxBytes bytes.
FileRead readRegularFile(const QString &path, qint64 maxBytes);

// The last maxBytes bytes of a regular file of any size, from the first line that
// begins inside them: a line cut at the front is left out, so every line read is whole.
FileRead readRegularFileTail(const QString &path, qint64 maxBytes);

// Opens path for appending (created when missing) only when it is, or becomes, a
// regular file. Returns the open descriptor, or -1 with errno set: by the open for a
// file that cannot be opened so (a FIFO without a reader, a directory), EINVAL for
// one that opened but is not regular. The caller owns the descriptor.
int openRegularFileForAppend(const QString &path);

// The lines of a file's bytes, split as a QFile opened in text mode splits them.
QStringList textLinesOf(const QByteArray &bytes);
