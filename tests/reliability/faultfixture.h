#pragma once

// What the fault tests share: a Stars panel wired to a scripted server on
// loopback that plays the Stars side byte by byte (so it can misbehave), and a
// way to reach the main window's own fixture.

#include "stars/stars.h"
#include "tests/support/starsserver.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace faults {

constexpr int kWait = 20000;
inline const QString kName = QStringLiteral("kLindo");

// The panel and a listening server that takes each connection and records every
// line it reads, the key line included.
class StarsLink : public StarsServer
{
public:
    StarsLink()
    {
        takeEach();
        QFile keys(dir.filePath(QStringLiteral("kLindo.key")));
        if (keys.open(QIODevice::WriteOnly))
            keys.write("first-key\nsecond-key\n");
        // The tests watch the traffic on the client's signals.
        stars.setEmitEveryMessage(true);
        stars.hostLE->setText(QStringLiteral("127.0.0.1"));
        stars.portLE->setText(QString::number(server.serverPort()));
        stars.nameOnStarsLE->setText(kName);
        stars.keyFileLE->setText(keys.fileName());
    }

    // Opens a connection and waits until the server holds its end.
    bool open()
    {
        const int before = connections;
        stars.connectToStars();
        return QTest::qWaitFor([&] { return connections > before && peer; }, kWait);
    }

    // Challenge, key, acceptance: the panel is Connected afterwards.
    bool login()
    {
        if (!open())
            return false;
        lines.clear();
        send("1\n");
        if (!QTest::qWaitFor([&] { return !lines.isEmpty(); }, kWait))
            return false;
        send("System>" + kName.toLatin1() + " Ok:\n");
        return QTest::qWaitFor([&] { return stars.isConnected(); }, kWait);
    }

    // A command only this call uses; once its answer is back, every line the
    // server sent before it has been handled.
    bool barrier()
    {
        const QString marker = QStringLiteral("sync%1").arg(++barriers);
        send("\nsync>" + kName.toLatin1() + " Help " + marker.toLatin1() + '\n');
        const QString answer =
            QStringLiteral("%1>sync @Help Er: Command [%2] not found.").arg(kName, marker);
        return QTest::qWaitFor([&] { return lines.contains(answer); }, kWait);
    }

    QTemporaryDir dir;
    Stars stars;
    int barriers = 0;
};

// Runs the test in a directory of its own, for the files named relative to the
// current directory ("SSVHistory.dat").
class InDir
{
public:
    InDir() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~InDir() { QDir::setCurrent(previous); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString previous;
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace faults
