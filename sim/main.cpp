// stars-sim: the bundled Stars relay with simulated device nodes, run from the
// command line until SIGINT or SIGTERM.

#include "sim/linelog.h"
#include "sim/relay.h"
#include "sim/simoptions.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte here; the event loop reads it and
// stops, so nothing unsafe runs inside the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    if (::write(signalPipe[0], &byte, 1) < 0) {
        // Nothing can be done inside a handler; the process keeps running.
    }
}

bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A peer or a reader of standard output that goes away must not kill the relay.
    std::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(simUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (args.contains(QLatin1String("--version"))) {
        std::printf("stars-sim %s\n", QUARVEL_VERSION);
        return 0;
    }

    SimOptions options;
    QString error;
    if (!parseSimArgs(args, options, error)) {
        std::fprintf(stderr, "stars-sim: %s\nTry stars-sim --help.\n",
                     error.toLocal8Bit().constData());
        return 2;
    }
    if (!installSignalHandlers()) {
        std::perror("stars-sim: signal handlers");
        return 1;
    }

    QFile out;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
             QFileDevice::DontCloseHandle);
    LineLog log(&out);
    log.setEnabled(!options.quiet);

    Simulator simulator(options, &log);
    if (!simulator.start()) {
        std::fprintf(stderr, "stars-sim: %s\n", simulator.errorString().toLocal8Bit().constData());
        return 1;
    }
    for (const QString &warning : simulator.warnings())
        std::fprintf(stderr, "stars-sim: %s\n", warning.toLocal8Bit().constData());

    QSocketNotifier stopper(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&stopper, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        if (::read(signalPipe[1], &byte, 1) >= 0)
            QCoreApplication::quit();
    });

    log.notice(
        QStringLiteral("stars-sim listening on %1:%2").arg(simulator.host()).arg(simulator.port()));
    log.notice(QStringLiteral("nodes: %1").arg(simulator.relay()->nodeNames().join(u' ')));
    log.flush();

    const int result = app.exec();
    log.notice(QStringLiteral("stars-sim stopped"));
    log.flush();
    return result;
}
