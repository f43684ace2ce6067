// Memory: the peak resident size of a process that shows the window with N
// channels loaded (without Stars), and that peak less the one of the same window
// with an empty file, per channel. Each size runs in a fresh child process of
// this program, because a peak only ever grows.

#include "benchutil.h"

#include "app/body.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace bench;

namespace {

const char *const kChildVariable = "BENCH_MEMORY_CHILD";
constexpr int kChildTimeoutMs = 600000;

// In the child: show the window with n channels and print "peak <KiB> resident <KiB>".
int runChild(int n)
{
    Window window;
    const QString file =
        window.writeFile(QStringLiteral("modes.csv"), modesFileBytes(generateChannels(n)));
    window.open(n > 0 ? file : window.writeFile(QStringLiteral("empty.csv"), QByteArray()));
    flushEvents();
    std::printf("peak %lld resident %lld\n", peakResidentKiB(), residentKiB());
    std::fflush(stdout);
    return 0;
}

// Peak and resident KiB of a child showing n channels; -1 when it failed.
QPair<qint64, qint64> measure(int n)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QString::number(n));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(kChildTimeoutMs) || child.exitCode() != 0)
        return {-1, -1};
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4)
        return {-1, -1};
    return {words.at(1).toLongLong(), words.at(3).toLongLong()};
}

} // namespace

class BenchMemory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void peakResident();
};

void BenchMemory::peakResident()
{
    const QPair<qint64, qint64> empty = measure(0);
    QVERIFY(empty.first > 0);
    for (const int n : sizes()) {
        const QPair<qint64, qint64> loaded = measure(n);
        QVERIFY(loaded.first > 0);
        const double perChannel = double(loaded.first - empty.first) / n;
        report(QStringLiteral("memory"), n,
               QStringLiteral("peak resident: %1 MiB").arg(num(loaded.first / 1024.0)),
               QStringLiteral("| %1 KiB per channel above the empty window's %2 MiB | resident "
                              "after showing %3 MiB")
                   .arg(num(perChannel))
                   .arg(num(empty.first / 1024.0))
                   .arg(num(loaded.second / 1024.0)));
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray child = qgetenv(kChildVariable);
    if (!child.isEmpty())
        return runChild(child.toInt());
    BenchMemory bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_memory.moc"
