// Starts the real quarvel binary, copied into a temporary directory (it reads its
// files from its own directory), and checks what start-up writes to the debug output, and
// what it refuses before it starts.

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {
// The start-up tests answer on this port and refusedBeforeStart listens on it. It has to be the
// port that the program probes: on another one the responder would never be asked, and the check
// that no probe was sent would pass without proving anything.
constexpr quint16 kProbePort = 6059;
// The program prints this answer after "main ", so the start-up tests look for the line "main test
// responder".
const QByteArray kResponderText = "test responder";
} // namespace

class TestMain : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString exe;

    void requireIsolation()
    {
        if (qgetenv("QUARVEL_ISOLATED") != "1")
            QSKIP("starts the whole program, which broadcasts a UDP probe: run it through "
                  "scripts/isolated (scripts/test does)");
    }

    // Answers every probe datagram with a fixed text, as a presence responder would.
    void startResponder(QUdpSocket &responder)
    {
        QVERIFY(responder.bind(QHostAddress::AnyIPv4, kProbePort,
                               QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        // The loop empties the queue because one readyRead can stand for several datagrams. The
        // lambda runs only while the test's event loop turns, so a test that needs the probe
        // answered must wait with QTRY_ macros or a signal spy. With the socket as context, the
        // connection ends with the socket that the lambda refers to.
        connect(&responder, &QUdpSocket::readyRead, &responder, [&responder] {
            while (responder.hasPendingDatagrams()) {
                const QNetworkDatagram d = responder.receiveDatagram();
                if (d.data() == "WhoWithMe")
                    responder.writeDatagram(kResponderText, d.senderAddress(), d.senderPort());
            }
        });
    }

    void startProgram(QProcess &program, const QStringList &args = {})
    {
        // The process environment replaces the inherited one as a whole, so it starts from a copy
        // to keep such things as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProgram(exe);
        program.setArguments(args);
        // Started from another directory: the program must still find its own files.
        program.setWorkingDirectory(QDir::tempPath());
        program.start();
        QVERIFY(program.waitForStarted());
    }

    // Asks the program to end, and kills it if it is still there after 5 s. Output written before
    // the end can still be read afterwards, as startupWithConfig does.
    static void stopProgram(QProcess &program)
    {
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Dropping empty parts also drops the piece after the final newline: "a\nb\n" gives "a" and
    // "b". refusedBeforeStart counts from the end of the list and relies on this.
    static QStringList lines(const QByteArray &bytes)
    {
        return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        exe = dir.filePath("quarvel");
        QVERIFY(QFile::copy(QStringLiteral(QUARVEL_EXE), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void infoOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        QTest::newRow("help") << "--help"
                              << "STARS_IP";
        QTest::newRow("version") << "--version"
                                 << "quarvel " QUARVEL_VERSION;
    }

    // --help and --version answer before any window or probe, so they need no namespace.
    void infoOptions()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcess program;
        program.start(exe, {option});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).contains(expected));
        QVERIFY(!program.readAllStandardError().contains("main"));
    }

    // An empty platform leaves QT_QPA_PLATFORM unset. The line must match a whole line of the
    // error output, and usage tells whether a usage line follows it.
    void refusedBeforeStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("usage");

        const QString noDisplay =
            "quarvel: no display; use --plan or --apply to run without a window.";
        // There is no display here either, so this row also shows that the option error is
        // reported ahead of the missing display.
        QTest::newRow("misspelt option, no display") << QStringList{"--aply", "High"} << ""
                                                     << "quarvel: unknown option --aply" << true;
        QTest::newRow("a word") << QStringList{"-e", "High"} << "offscreen"
                                << "quarvel: unexpected argument High" << true;
        QTest::newRow("-c without a file") << QStringList{"-c"} << "offscreen"
                                           << "quarvel: -c needs a FILE" << true;
        // Only the joined form is refused as an option; the last row passes -platform and its
        // value as two arguments and gets as far as the display check.
        QTest::newRow("-platform= is no Qt option")
            << QStringList{"-platform=offscreen"} << ""
            << "quarvel: unknown option -platform=offscreen" << true;
        // Let through for Qt, which only takes it on X11.
        QTest::newRow("X11's option on another platform")
            << QStringList{"-display", ":7"} << "offscreen"
            << "quarvel: unknown option -display" << true;
        QTest::newRow("no display") << QStringList{} << "" << noDisplay << false;
        QTest::newRow("no display, with options")
            << QStringList{"-e", "-c=config.cfg"} << "" << noDisplay << false;
        QTest::newRow("X11 chosen without a display")
            << QStringList{} << "xcb" << noDisplay << false;
        QTest::newRow("a platform plugin that is not there")
            << QStringList{"-platform", "nosuch"} << "" << noDisplay << false;
    }

    // Refused with status 2, never a crash, before the probe is sent.
    void refusedBeforeStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(QString, line);
        QFETCH(bool, usage);
        requireIsolation();
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, kProbePort,
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, the desktop of whoever runs the tests would give the "no display" rows a
        // display. After it, the row alone decides.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(exe, args);
        // A program that was not refused would keep running, and fails here after 10 s.
        QVERIFY(program.waitForFinished(10000));
        const QByteArray err = program.readAllStandardError();
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QVERIFY2(program.readAllStandardOutput().isEmpty(), err.constData());

        const QStringList got = lines(err);
        // Other output may come before the expected line, but nothing may follow it except the
        // usage line. With usage, one earlier line puts it at index 1 of 3, which is 3 - 2.
        const qsizetype at = got.indexOf(line);
        QVERIFY2(at >= 0, err.constData());
        if (usage) {
            QCOMPARE(at, got.size() - 2);
            QVERIFY2(got.last().startsWith("Usage: quarvel [-c FILE]"), err.constData());
        } else {
            QCOMPARE(at, got.size() - 1);
        }
        QVERIFY2(!got.contains(QRegularExpression("^main( |$)")), err.constData());
        // A probe sent on loopback is queued here before its sender has gone.
        QVERIFY(!listener.hasPendingDatagrams());
    }

    void startupWithoutConfig()
    {
        requireIsolation();
        // A config.cfg may be left over from a test that ended early. If there is none, the failed
        // removal does not matter.
        QFile::remove(dir.filePath("config.cfg"));
        QUdpSocket responder;
        startResponder(responder);
        QProcess program;
        startProgram(program);
        QByteArray err;
        // Each read empties the buffer, so the pieces are added up over the retries. The wait also
        // turns the event loop for the responder.
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += program.readAllStandardError()).contains("Can't read config file"), 10000);
        stopProgram(program);

        const QStringList got = lines(err);
        const qsizetype mainAt = got.indexOf("main " + QString::fromUtf8(kResponderText));
        const qsizetype openAt = got.indexOf("Can't open config file : config.cfg");
        const qsizetype readAt = got.indexOf("Can't read config file config.cfg");
        QVERIFY2(mainAt >= 0, qPrintable(got.join('\n')));
        // As mainAt is at least 0 by now, this also fails when the open message is missing (-1).
        QVERIFY2(openAt > mainAt, qPrintable(got.join('\n')));
        QCOMPARE(readAt, openAt + 1);
    }

    void startupWithConfig()
    {
        requireIsolation();
        // The program connects to STARS_PORT as the last step of building its window, so a
        // connection to this server proves that start-up got past reading the configuration.
        QTcpServer stars;
        // No port is given, so the system picks a free one, which then goes into the
        // configuration.
        QVERIFY(stars.listen(QHostAddress::LocalHost));
        QFile cfg(dir.filePath("config.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Text));
        cfg.write("STARS_IP 127.0.0.1\nSTARS_PORT " + QByteArray::number(stars.serverPort()) +
                  "\n");
        cfg.close();

        QUdpSocket responder;
        startResponder(responder);
        // Set up before the program starts, so that an early connection is not missed.
        QSignalSpy connected(&stars, &QTcpServer::newConnection);
        QProcess program;
        startProgram(program);
        // Waits in the event loop, so that the responder can answer the probe meanwhile.
        QVERIFY(connected.wait(10000));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += program.readAllStandardError()).contains("main"), 10000);
        stopProgram(program);
        // The wait above may end in the middle of a line; the rest is read once the program has
        // gone.
        err += program.readAllStandardError();

        const QStringList got = lines(err);
        QVERIFY2(got.contains("main " + QString::fromUtf8(kResponderText)),
                 qPrintable(got.join('\n')));
        QVERIFY2(!err.contains("Can't open config file"), err.constData());
        QVERIFY2(!err.contains("Can't read config file"), err.constData());
        QFile::remove(dir.filePath("config.cfg"));
    }
};

// Only the child process builds a window. The test needs just an event loop, so it runs without a
// display itself.
QTEST_GUILESS_MAIN(TestMain)
#include "test_main.moc"
