#pragma once

// Frees a call stuck on a FIFO, so that code that opens one blocking fails its test
// instead of hanging it. Past the deadline it holds the FIFO open for reading (a
// blocked writer's open returns, and what it writes stays in the pipe) and keeps
// opening and closing it for writing (a blocked reader's open returns, and its read
// finds the end).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

class FifoUnblocker
{
public:
    explicit FifoUnblocker(const QString &fifo)
        : name(QFile::encodeName(fifo)), worker([this] { run(); })
    {
    }
    ~FifoUnblocker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        worker.join();
    }
    FifoUnblocker(const FifoUnblocker &) = delete;
    FifoUnblocker &operator=(const FifoUnblocker &) = delete;

    // True once the deadline passed while the test was still on the FIFO.
    bool fired() const { return hasFired; }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(5), [this] { return done; }))
            return;
        hasFired = true;
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        while (!wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return done; })) {
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        if (reader >= 0)
            ::close(reader);
    }

    const QByteArray name;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool> hasFired{false};
    std::thread worker; // last: started once the rest is set
};
