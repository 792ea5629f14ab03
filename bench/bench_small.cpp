// The fixed cost of a file: many small PNGs (320x213) converted to JPG by the
// whole job (TConversionJob, one worker) against two plain ways of doing it
// with the same tools: a shell loop that runs, per file, the same image tool
// step piped into the same encoder step as the program does, and one
// mogrify process over every file. The three run side by side in rounds
// that rotate which goes first; medians are printed with the machine's load
// before and after, and the job's JPEG bytes are checked against the loop's.
//
// Exits 1 when a way wrote fewer files than it was given, or the job's
// JPEGs differ from the loop's (the same tool steps).
//
// Usage: bench_small [files=1000] [rounds=3] [width=320] [height=213]
//
// bench_small groups [rounds=3] [sets=AB] [formats=PNG,JPG,WEBP]: the small
// pictures a folder of screenshots, icons or thumbnails holds, A: 300 JPEGs
// of 64-264 px, B: 2000 PNGs of 16-64 px, to each format by the whole job on
// every worker with groups (one image tool run for many small pictures),
// by one mogrify -path process, and by the job with a run per picture, in
// rounds that rotate which goes first; medians, ratios and the load are
// printed. It first measures the start-up of one tool run (ms of wall and
// processor time per run) in the environment the tools get, and with the
// settings that might shorten it. Exits 1 when a way wrote fewer files
// than it was given, or the grouped job's outputs differ from the other job's.

#include "benchutil.h"
#include "common.h"
#include "job.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

using namespace benchutil;

namespace
{

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
               : QStringLiteral("?");
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

int countFiles(const QString &dir, const QString &pattern)
{
    return int(QDir(dir).entryList({pattern}, QDir::Files).size());
}

double runJob(const QStringList &sources, const QString &outDir)
{
    QDir().mkpath(outDir);
    QList<TJobItem> items;
    for (const QString &source : sources)
        items << TJobItem{source, QStringLiteral("PNG"), QString()};
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.SavePath = outDir + QLatin1Char('/');
    QElapsedTimer timer;
    timer.start();
    TConversionJob job(items, options, 1);
    // Queued to this thread's loop, as the window gets them.
    QEventLoop loop;
    QObject::connect(&job, &TConversionJob::Finished, &loop, &QEventLoop::quit);
    job.Start();
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

double runShell(const QString &script, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments);
    process.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// The program's JPG route for a PNG, file by file: the image tool's bitmap
// piped into the encoder, then the result moved to its name.
double runLoop(const QString &srcDir, const QString &outDir, const QString &profile)
{
    QDir().mkpath(outDir);
    const QString magick = ProgramFolder() + QStringLiteral("vendor/magick");
    const QString cjpeg = ProgramFolder() + QStringLiteral("vendor/cjpeg");
    const QString script =
        QStringLiteral(
            "cd \"$1\" && for f in *.png; do "
            "\"$3\" \"$f[0]\" -auto-orient %1-strip -type TrueColor -colorspace sRGB -compress none "
            "BMP3:- | \"$4\" -quality 75 -outfile \"$2/tmp.jpg\" && mv \"$2/tmp.jpg\" \"$2/${f%.png}.jpg\"; "
            "done")
            .arg(profile.isEmpty() ? QString() : QStringLiteral("-profile \"$5\" "));
    return runShell(script, {srcDir, outDir, magick, cjpeg, profile});
}

double runMogrify(const QString &srcDir, const QString &outDir)
{
    QDir().mkpath(outDir);
    return runShell(
        QStringLiteral("cd \"$1\" && /usr/bin/mogrify -path \"$2\" -format jpg -quality 75 *.png"),
        {srcDir, outDir});
}

// Whether every JPEG in a is in b with the same bytes, and b holds no other.
bool sameJpegs(const QString &a, const QString &b)
{
    const QStringList names = QDir(a).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (names != QDir(b).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        return false;
    for (const QString &name : names) {
        QFile x(a + QLatin1Char('/') + name);
        QFile y(b + QLatin1Char('/') + name);
        if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.readAll() != y.readAll())
            return false;
    }
    return true;
}

// The three ways of one round, in turns; adds their times. complete: every
// way wrote every file; same: the job's JPEGs are the loop's, byte for byte.
void runRound(int round, const QString &base, const QStringList &sources, const QString &src,
              const QString &profile, QList<double> (&times)[3], bool &complete, bool &same)
{
    const int files = int(sources.size());
    const QString outs[3] = {base + QStringLiteral("/job"), base + QStringLiteral("/loop"),
                             base + QStringLiteral("/mogrify")};
    for (int k = 0; k < 3; ++k) {
        const int side = (round + k) % 3;
        times[side] << (side == 0   ? runJob(sources, outs[0])
                        : side == 1 ? runLoop(src, outs[1], profile)
                                    : runMogrify(src, outs[2]));
    }
    for (const QString &out : outs) {
        const int n = countFiles(out, QStringLiteral("*.jpg"));
        if (n != files) {
            std::printf("  round %d: a side wrote %d of %d files\n", round, n, files);
            complete = false;
        }
    }
    same = sameJpegs(outs[0], outs[1]) && same;
    std::printf("round %d: job %.2f s  loop %.2f s  mogrify %.2f s\n", round, times[0].last(),
                times[1].last(), times[2].last());
    std::fflush(stdout);
    QDir(base).removeRecursively();
}

// Processor seconds used by ended child processes so far.
double childCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds this process used so far, on all its threads.
double ownCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs program count times (with the variable set, when given); prints the
// wall and processor milliseconds of one run.
void startupOf(const char *label, const QString &program, const QStringList &arguments, const char *variable,
               const QByteArray &value, int count = 30)
{
    if (variable)
        qputenv(variable, value);
    const double cpu = childCpu();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        spawnList(program, arguments);
    const double wall = timer.nsecsElapsed() / 1e6 / count;
    std::printf("  %-44s %6.1f ms wall  %5.1f ms processor per run\n", label, wall,
                (childCpu() - cpu) * 1000 / count);
    std::fflush(stdout);
    if (variable)
        qunsetenv(variable);
}

// The start-up of one image tool run and one encoder run, and what the
// environment can take off it.
void measureStartup(const QString &folder)
{
    const QString magick = ProgramFolder() + QStringLiteral("vendor/magick");
    const QString cjpeg = ProgramFolder() + QStringLiteral("vendor/cjpeg");
    const QString ppm = folder + QStringLiteral("/tiny.ppm");
    QFile tiny(ppm);
    if (tiny.open(QIODevice::WriteOnly))
        tiny.write(QByteArray("P6\n2 2\n255\n") + QByteArray(12, '\x80'));
    tiny.close();
    const QString empty = folder + QStringLiteral("/no-config");
    QDir().mkpath(empty);
    qputenv("GLIBC_TUNABLES", ToolTunables(QString()).toUtf8());
    const QStringList nothing{QStringLiteral("-limit"), QStringLiteral("thread"), QStringLiteral("1"),
                              QStringLiteral("xc:white"), QStringLiteral("null:")};
    std::printf("start-up per run (load %s):\n", qPrintable(loadAverage()));
    startupOf("image tool, one pixel to nothing", magick, nothing, nullptr, {});
    startupOf("  with OMP_NUM_THREADS=1", magick, nothing, "OMP_NUM_THREADS", "1");
    startupOf("  with MAGICK_CONFIGURE_PATH=<empty folder>", magick, nothing, "MAGICK_CONFIGURE_PATH",
              QFile::encodeName(empty));
    startupOf("  with LD_BIND_NOW=1", magick, nothing, "LD_BIND_NOW", "1");
    startupOf("image tool -version", magick, {QStringLiteral("-version")}, nullptr, {});
    startupOf("JPEG encoder, 2x2 pixels", cjpeg, {QStringLiteral("-outfile"), folder + QStringLiteral("/t.jpg"), ppm},
              nullptr, {});
    qunsetenv("GLIBC_TUNABLES");
}

// A set of small pictures: count files of sides in [least, most], as JPEGs
// or PNGs.
QStringList writeSmallSet(const QString &folder, int count, int least, int most, bool jpeg)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const int width = least + int(quint32(i) * 7919u % quint32(most - least + 1));
        const int height = least + int(quint32(i) * 104729u % quint32(most - least + 1));
        const QString png = folder + QStringLiteral("/s%1.png").arg(i, 4, 10, QLatin1Char('0'));
        if (!writePhoto(png, width, height, quint32(7 + i)))
            return {};
        if (jpeg) {
            const QString path = folder + QStringLiteral("/s%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            if (!QImage(png).save(path, "JPG", 90))
                return {};
            QFile::remove(png);
            files << path;
        } else {
            files << png;
        }
    }
    return files;
}

double runGroupJob(const QStringList &sources, const QString &type, const QString &format, const QString &outDir,
                   bool grouping)
{
    QDir().mkpath(outDir);
    QList<TJobItem> items;
    for (const QString &source : sources)
        items << TJobItem{source, type, QString()};
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.SavePath = outDir + QLatin1Char('/');
    QElapsedTimer timer;
    timer.start();
    TConversionJob job(items, options, 0);
    job.SetGrouping(grouping);
    QEventLoop loop;
    QObject::connect(&job, &TConversionJob::Finished, &loop, &QEventLoop::quit);
    job.Start();
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

// A PNG's bytes without its tIME chunk (when the image tool wrote it);
// any other file's bytes as they are.
QByteArray withoutWriteTime(QByteArray bytes)
{
    const qsizetype at = bytes.startsWith("\x89PNG") ? bytes.indexOf("tIME") : -1;
    if (at >= 4)
        bytes.remove(at - 4, 4 + 4 + 7 + 4);
    return bytes;
}

// Whether folders a and b hold the same files with the same bytes (but the
// time a PNG was written).
bool sameFiles(const QString &a, const QString &b)
{
    const QStringList names = QDir(a).entryList(QDir::Files, QDir::Name);
    if (names != QDir(b).entryList(QDir::Files, QDir::Name))
        return false;
    return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
        QFile x(a + QLatin1Char('/') + name);
        QFile y(b + QLatin1Char('/') + name);
        return x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly) &&
               withoutWriteTime(x.readAll()) == withoutWriteTime(y.readAll());
    });
}

// One set to one format: grouped job, mogrify, job without groups, rotated
// over rounds. False when a way wrote too few files or the jobs differ.
bool runGroupSet(const QString &base, const QString &label, const QStringList &sources, const QString &type,
                 const QString &format, int rounds)
{
    const QString extension = OutputFormat(format).Extension;
    const QString srcDir = QFileInfo(sources.first()).path();
    const QString pattern = QStringLiteral("*.") + QFileInfo(sources.first()).suffix();
    QList<double> times[3];
    QList<double> cpu[3];
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        const QString outs[3] = {base + QStringLiteral("/grouped"), base + QStringLiteral("/mogrify"),
                                 base + QStringLiteral("/alone")};
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            QDir().mkpath(outs[side]);
            const double before = childCpu() + ownCpu();
            times[side] << (side == 0   ? runGroupJob(sources, type, format, outs[0], true)
                            : side == 1 ? runShell(QStringLiteral("cd \"$1\" && /usr/bin/mogrify -path \"$2\" "
                                                                  "-format %1 -quality 75 %2")
                                                       .arg(extension, pattern),
                                                   {srcDir, outs[1]})
                                        : runGroupJob(sources, type, format, outs[2], false));
            cpu[side] << childCpu() + ownCpu() - before;
        }
        for (const QString &out : outs)
            ok = countFiles(out, QStringLiteral("*.") + extension) == sources.size() && ok;
        ok = sameFiles(outs[0], outs[2]) && ok;
        std::printf("  %s to %s, round %d: grouped %.2f s (%.2f s processor)  mogrify %.2f s (%.2f s)  alone "
                    "%.2f s (%.2f s)  (load %s)\n",
                    qPrintable(label), qPrintable(format), round, times[0].last(), cpu[0].last(), times[1].last(),
                    cpu[1].last(), times[2].last(), cpu[2].last(), qPrintable(loadAverage()));
        std::fflush(stdout);
        QDir(base).removeRecursively();
    }
    const double g = median(times[0]), m = median(times[1]), a = median(times[2]);
    std::printf("%s to %s: processor time medians grouped %.2f s  mogrify %.2f s  alone %.2f s\n",
                qPrintable(label), qPrintable(format), median(cpu[0]), median(cpu[1]), median(cpu[2]));
    std::printf("%s to %s: medians grouped %.2f s  mogrify %.2f s  alone %.2f s;  grouped/mogrify %.2f (target "
                "<= %.1f)  alone/grouped %.2f%s\n",
                qPrintable(label), qPrintable(format), g, m, a, g / m, format == QLatin1String("JPG") ? 1.5 : 1.2,
                a / g, ok ? "" : "  FAILED: missing or differing outputs");
    std::fflush(stdout);
    return ok;
}

int runGroups(const QStringList &args)
{
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const QString sets = args.size() > 3 ? args[3] : QStringLiteral("AB");
    const QStringList formats = (args.size() > 4 ? args[4] : QStringLiteral("PNG,JPG,WEBP")).split(QLatin1Char(','));
    QTemporaryDir work;
    std::printf("load before: %s\n", qPrintable(loadAverage()));
    measureStartup(work.path());
    bool ok = true;
    for (const QChar set : sets) {
        const bool a = set == QLatin1Char('A');
        const QStringList sources = a ? writeSmallSet(work.path() + QStringLiteral("/A"), 300, 64, 264, true)
                                      : writeSmallSet(work.path() + QStringLiteral("/B"), 2000, 16, 64, false);
        if (sources.isEmpty()) {
            std::fprintf(stderr, "cannot write the pictures\n");
            return 1;
        }
        const QString label = a ? QStringLiteral("300 JPEGs of 64-264 px") : QStringLiteral("2000 PNGs of 16-64 px");
        for (const QString &format : formats)
            ok = runGroupSet(work.path() + QStringLiteral("/out"), label, sources,
                             a ? QStringLiteral("JPG") : QStringLiteral("PNG"), format, rounds) &&
                 ok;
    }
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("groups"))
        return runGroups(args);
    const int files = args.size() > 1 ? args[1].toInt() : 1000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const int width = args.size() > 3 ? args[3].toInt() : 320;
    const int height = args.size() > 4 ? args[4].toInt() : 213;
    if (files <= 0 || rounds <= 0 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: bench_small [files] [rounds] [width] [height]\n");
        return 2;
    }
    QString profile;
    for (const QString &path : {QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"),
                                QStringLiteral("/usr/share/color/icc/sRGB.icc"),
                                QStringLiteral("/usr/share/color/icc/colord/sRGB.icc")})
        if (profile.isEmpty() && QFileInfo(path).isFile())
            profile = path;

    QTemporaryDir work;
    const QString src = work.path() + QStringLiteral("/src");
    QDir().mkpath(src);
    QStringList sources;
    for (int i = 0; i < files; ++i) {
        const QString path = src + QStringLiteral("/img-%1.png").arg(i, 5, 10, QLatin1Char('0'));
        if (!writePhoto(path, width, height, quint32(100 + i))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        sources << path;
    }
    std::printf("%d PNGs of %dx%d to JPG, %d rounds; load before: %s\n", files, width, height, rounds,
                qPrintable(loadAverage()));
    std::fflush(stdout);

    QList<double> times[3];
    bool complete = true;
    bool same = true;
    for (int round = 0; round < rounds; ++round)
        runRound(round, work.path() + QStringLiteral("/round%1").arg(round), sources, src, profile, times,
                 complete, same);
    const QList<double> &job = times[0], &loop = times[1], &mogrify = times[2];
    const double j = median(job), l = median(loop), m = median(mogrify);
    std::printf(
        "medians: job %.2f s (%.2f ms/file)  convert|cjpeg loop %.2f s (%.2f ms/file)  mogrify %.2f s "
        "(%.2f ms/file)\n",
        j, j * 1000 / files, l, l * 1000 / files, m, m * 1000 / files);
    std::printf("job/loop %.3f (target <= 1.1)  job/mogrify %.2f  JPEG bytes job == loop: %s\n", j / l, j / m,
                same ? "yes" : "NO");
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    if (!complete || !same) {
        std::printf("FAILED: a side did not write every file, or the job's JPEGs differ from the loop's\n");
        return 1;
    }
    return 0;
}
