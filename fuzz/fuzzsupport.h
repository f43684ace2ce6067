#pragma once

// What the fuzz targets share: one application object on the offscreen platform,
// a private working directory, silenced debug output, a check that ends the run
// like a crash, and a bounded wait that runs the event loop.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A failed property is reported as a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline QString bytesToUtf8(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The readers write diagnostics for malformed input; millions of them would only
// slow the run down.
inline void silence()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            std::abort();
        }
    });
}

// Set up in LLVMFuzzerInitialize, before the first input, so that what Qt
// allocates once is not taken for a leak of that input.
//
// Kept for the whole run and never destroyed: libFuzzer may end the process from
// anywhere, and widgets must not outlive the application object.
inline QApplication *app()
{
    static QApplication *instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return instance;
}

// A directory of this run's own, made the current directory (the readers take
// relative names against it), and removed when the run ends.
inline QString workDir()
{
    static QTemporaryDir *dir = [] {
        auto *made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quarvel-fuzz-XXXXXX"));
        QDir::setCurrent(made->path());
        std::atexit([] { QDir(workDir()).removeRecursively(); });
        return made;
    }();
    return dir->path();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Runs the event loop until done() holds. A wait that does not end is a hang
// of the code under test, so it ends the run like a crash.
template <typename Pred> void waitFor(Pred done, const char *what, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "fuzz wait timed out: %s\n", what);
            std::abort();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace fuzz
