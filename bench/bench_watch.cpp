// A watch over a tree whose sources all have their outputs already: the
// processor time the program takes while nothing changes (over two of its
// safety-net rescans), then the time from the last write of each new file
// to its line. Runs the real program (bin/zarvelo beside this one).
// Exits 1 when a new file gets no "converted" line within 10 s.
//
// bench_watch [files]   (default 1000)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <unistd.h>

namespace
{

// The process's user and system time so far, in clock ticks (Linux).
long long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Waits for the line that says source was converted.
bool waitConverted(QProcess &process, QByteArray &printed, const QString &source, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        for (const QByteArray &line : printed.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("source")).toString() == source &&
                object.value(QStringLiteral("status")).toString() == QStringLiteral("converted"))
                return true;
        }
        process.waitForReadyRead(20);
        printed += process.readAllStandardOutput();
    }
    return false;
}

} // namespace
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
#ifndef Q_OS_LINUX
    std::printf("bench_watch reads the processor time from /proc: Linux only\n");
    return 0;
#else
    const int files = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int i = 0; i < files; ++i) {
        const QString base = dir.filePath(QStringLiteral("f%1/pic%2").arg(i / 100).arg(i));
        QDir().mkpath(QFileInfo(base).absolutePath());
        if (!image.save(base + QStringLiteral(".png"), "PNG") || !image.save(base + QStringLiteral(".jpg"), "JPG"))
            return 1;
    }
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zarvelo"),
                  {QStringLiteral("--convert"), QStringLiteral("jpg"), QStringLiteral("--json"),
                   QStringLiteral("--watch"), QStringLiteral("--workers"), QStringLiteral("1"), dir.path()});
    if (!process.waitForStarted())
        return 1;
    QByteArray printed;
    // The first run (every source skipped) ends with nothing to do.
    QThread::sleep(5);
    const long long before = cpuTicks(process.processId());
    QThread::sleep(21);
    const long long idle = cpuTicks(process.processId()) - before;
    std::printf("%d sources watched: %lld ms of processor time in 21 s idle\n", files, idle * 1000 / sysconf(_SC_CLK_TCK));

    QList<qint64> latencies;
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("f0/new%1.png").arg(i));
        if (!picture.save(path, "PNG"))
            return 1;
        QElapsedTimer clock;
        clock.start();
        if (!waitConverted(process, printed, path, 10000)) {
            std::printf("%s: not converted within 10 s\n", qPrintable(path));
            return 1;
        }
        latencies << clock.elapsed();
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("last write to its line: %lld ms median, %lld ms at most (of %lld)\n",
                latencies[latencies.size() / 2], latencies.last(), qint64(latencies.size()));
    ::kill(pid_t(process.processId()), SIGINT);
    process.waitForFinished(30000);
    return process.exitCode();
#endif
}
