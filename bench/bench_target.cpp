// The cost of a target size: a batch of photos converted to JPG by the whole
// job (TConversionJob) at a fixed quality, and again with a target size that
// most of them do not meet at that quality, so that each is decoded and
// resized once and encoded several times. The two run side by side in
// rounds that alternate which goes first; medians and their ratio are
// printed, with the encodes and the qualities chosen.
//
// Exits 1 when a side wrote fewer files than it was given, or an output of
// the target side is over the target.
//
// Usage: bench_target [files=40] [rounds=3] [width=2400] [height=1600] [targetKB=500] [workers=2]

#include "benchutil.h"
#include "common.h"
#include "job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace benchutil;

namespace
{

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

struct TSide {
    double Seconds = 0;
    int Written = 0;
    int OverTarget = 0;
    int Encodes = 0;
    QList<int> Qualities;
};

TSide runJob(const QStringList &sources, const QString &outDir, int targetKB, int workers)
{
    QDir().mkpath(outDir);
    QList<TJobItem> items;
    for (const QString &source : sources)
        items << TJobItem{source, QStringLiteral("PNG"), QString()};
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.SavePath = outDir + QLatin1Char('/');
    options.MaxSizeKB = targetKB;
    TSide side;
    QElapsedTimer timer;
    timer.start();
    TConversionJob job(items, options, workers);
    // Queued to this thread's loop, as the window gets them.
    QEventLoop loop;
    QObject::connect(&job, &TConversionJob::RowFinished, &loop, [&side, targetKB](int, const ConversionResult &result) {
        for (const QString &output : result.Outputs) {
            ++side.Written;
            if (targetKB > 0 && QFileInfo(output).size() > qint64(targetKB) * 1000)
                ++side.OverTarget;
        }
        if (result.Quality > 0)
            side.Qualities << result.Quality;
    });
    QObject::connect(&job, &TConversionJob::Finished, &loop, &QEventLoop::quit);
    job.Start();
    loop.exec();
    side.Seconds = timer.nsecsElapsed() / 1e9;
    return side;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int files = args.size() > 1 ? args[1].toInt() : 40;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const int width = args.size() > 3 ? args[3].toInt() : 2400;
    const int height = args.size() > 4 ? args[4].toInt() : 1600;
    const int targetKB = args.size() > 5 ? args[5].toInt() : 500;
    const int workers = args.size() > 6 ? args[6].toInt() : 2;
    if (files <= 0 || rounds <= 0 || width <= 0 || height <= 0 || targetKB <= 0 || workers <= 0) {
        std::fprintf(stderr, "usage: bench_target [files] [rounds] [width] [height] [targetKB] [workers]\n");
        return 2;
    }
    QTemporaryDir work;
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        const QString path = work.filePath(QStringLiteral("src/photo-%1.png").arg(i, 3, 10, QLatin1Char('0')));
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!writePhoto(path, width, height, quint32(7 + i))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        sources << path;
    }
    std::printf("%d PNG photos of %dx%d to JPG, %d workers: quality 75 against --max-size %dK (up to 75)\n",
                files, width, height, workers, targetKB);
    QList<double> fixed;
    QList<double> target;
    bool complete = true;
    bool within = true;
    for (int round = 0; round < rounds; ++round) {
        TSide sides[2];
        for (int k = 0; k < 2; ++k) {
            const int which = (round + k) % 2;
            sides[which] = runJob(sources, work.filePath(QStringLiteral("out%1-%2").arg(round).arg(which)),
                                  which == 0 ? 0 : targetKB, workers);
        }
        fixed << sides[0].Seconds;
        target << sides[1].Seconds;
        complete = complete && sides[0].Written == files && sides[1].Written == files;
        within = within && sides[1].OverTarget == 0;
        QList<int> qualities = sides[1].Qualities;
        std::sort(qualities.begin(), qualities.end());
        std::printf("round %d: fixed %.2f s  target %.2f s  (qualities chosen %d..%d, median %d)\n", round,
                    sides[0].Seconds, sides[1].Seconds, qualities.isEmpty() ? 0 : qualities.first(),
                    qualities.isEmpty() ? 0 : qualities.last(),
                    qualities.isEmpty() ? 0 : qualities[qualities.size() / 2]);
        std::fflush(stdout);
    }
    const double f = median(fixed);
    const double t = median(target);
    std::printf("medians: fixed %.2f s  target %.2f s  ratio %.2f\n", f, t, f > 0 ? t / f : 0);
    if (!complete)
        std::printf("a side wrote fewer files than it was given\n");
    if (!within)
        std::printf("an output is over the target\n");
    return complete && within ? 0 : 1;
}
