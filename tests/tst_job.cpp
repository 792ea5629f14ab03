// The conversion job without a window, on real files with the real image
// tools: any number of workers gives the names, statuses and pixels of a
// one-worker run; a cancel leaves no tool, no partial output and the
// unfinished items for another job.

#include "job.h"
#include "testutil.h"
#include "translate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace
{

// A plain picture in the format its extension names; the image tool writes
// the formats Qt cannot.
void writeImage(const QString &path, QColor colour, int width = 64, int height = 48)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (path.endsWith(QLatin1String(".png"))) {
        QVERIFY(image.save(path, "PNG"));
        return;
    }
    const QString png = path + QStringLiteral(".source.png");
    QVERIFY(image.save(png, "PNG"));
    QProcess tool;
    tool.start(testutil::vendorTool(QStringLiteral("magick")), {png, path});
    QVERIFY(tool.waitForFinished(60000));
    QFile::remove(png);
    QVERIFY(QFileInfo(path).size() > 0);
}

// Noise the tools need about a second for.
void writeNoise(const QString &path, int width, int height)
{
    QVERIFY(testutil::writeNoisyPng(path, width, height, 99));
}


// A program folder at folder whose tools write each run's arguments to
// logFolder/runs.log ("magick ...", "gs ..."), then run the real ones. An
// inspection of a TIFF waits until another conversion has finished (at most
// 20 s) and says so in the log. Each image tool run (but a format listing)
// also logs "at once N", the number of such runs in progress as it starts,
// and first sleeps the seconds logFolder/hold names when that file is there.
// Returns the log's path.
QString countingVendor(const QString &folder, const QString &logFolder)
{
    const QString log = logFolder + QStringLiteral("/runs.log");
    const QString vendor = folder + QStringLiteral("/vendor/");
    QDir().mkpath(vendor);
    const QString magick = QFileInfo(testutil::vendorTool(QStringLiteral("magick"))).canonicalFilePath();
    const QString gs = QFileInfo(testutil::vendorTool(QStringLiteral("gs"))).canonicalFilePath();
    const QString done = logFolder + QStringLiteral("/other-done");
    const QString running = logFolder + QStringLiteral("/running");
    QDir().mkpath(running);
    const QByteArray magickScript = QStringLiteral(
        "#!/bin/sh\n"
        "echo \"magick $*\" >> '%1'\n"
        "case \" $* \" in *\" -ping \"*.tif*)\n"
        "  i=0; while [ ! -e '%2' ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
        "  [ -e '%2' ] && echo 'waited for another conversion' >> '%1';;\n"
        "esac\n"
        "mark=\n"
        "case \" $* \" in *-list*) ;; *)\n"
        "  mark='%4/'$$; : > \"$mark\"; echo \"at once $(ls '%4' | wc -l)\" >> '%1'\n"
        "  [ -e '%5' ] && sleep \"$(cat '%5')\";;\n"
        "esac\n"
        "'%3' \"$@\"; status=$?\n"
        "[ -n \"$mark\" ] && rm -f \"$mark\"\n"
        "case \" $* \" in *\" -ping \"*|*.tif*|*-list*) ;; *) touch '%2';; esac\n"
        "exit $status\n").arg(log, done, magick, running, logFolder + QStringLiteral("/hold")).toUtf8();
    const QByteArray gsScript =
        QStringLiteral("#!/bin/sh\necho \"gs $*\" >> '%1'\nexec '%2' \"$@\"\n").arg(log, gs).toUtf8();
    testutil::writeFile(vendor + QStringLiteral("magick"), magickScript);
    testutil::writeFile(vendor + QStringLiteral("gs"), gsScript);
    for (const char *name : {"magick", "gs"})
        QFile::setPermissions(vendor + QLatin1String(name), QFileDevice::Permissions(0x7755));
    QFile::link(QFileInfo(testutil::vendorTool(QStringLiteral("cjpeg"))).canonicalFilePath(),
                vendor + QStringLiteral("cjpeg"));
    return log;
}

struct JobRun {
    QMap<int, ConversionResult> results;
    QList<int> started;
    QList<int> progress;
    bool finished = false;
    bool cancelled = false;
};

// Runs a job to its end; cancelAfter > 0 cancels once that many items finished.
JobRun runJob(const QList<TJobItem> &items, const ConversionOptions &options, int workers,
              int cancelAfter = 0, bool grouping = true)
{
    JobRun run;
    TConversionJob job(items, options, workers);
    job.SetGrouping(grouping);
    QObject::connect(&job, &TConversionJob::RowStarted, [&](int i) { run.started << i; });
    QObject::connect(&job, &TConversionJob::RowFinished, [&](int i, const ConversionResult &r) {
        run.results.insert(i, r);
        if (cancelAfter > 0 && run.results.size() == cancelAfter)
            job.Cancel();
    });
    QObject::connect(&job, &TConversionJob::Progress, [&](int n, int) { run.progress << n; });
    QObject::connect(&job, &TConversionJob::Finished, [&](bool cancelled) {
        run.finished = true;
        run.cancelled = cancelled;
    });
    job.Start();
    if (!QTest::qWaitFor([&] { return run.finished; }, 300000))
        qWarning("job did not finish");
    return run;
}

// A PNG's bytes without its tIME chunk, the time the image tool wrote it;
// any other file's bytes as they are.
QByteArray withoutWriteTime(QByteArray bytes)
{
    const qsizetype at = bytes.startsWith("\x89PNG") ? bytes.indexOf("tIME") : -1;
    if (at >= 4)
        bytes.remove(at - 4, 4 + 4 + 7 + 4); // length, type, 7 bytes of time, CRC
    return bytes;
}

// A folder of small pictures of every kind a group takes and some it does
// not: colours, transparency, an animation, a name with the characters a
// command line or the image tool would read (a leading minus, brackets,
// wildcards, a percent, a quote, non-ASCII), and two damaged files whose
// headers look whole. Returns its items in name order.
QList<TJobItem> writeSmallFolder(const QString &folder)
{
    QList<TJobItem> items;
    const auto add = [&](const QString &name, const char *type) {
        items.append({folder + name, QString::fromLatin1(type), {}});
    };
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        writeNoise(folder + name, 40 + 20 * i, 30 + 10 * i);
        add(name, "PNG");
    }
    writeImage(folder + "c.jpg", QColor(200, 30, 90), 120, 80);
    writeImage(folder + "c.gif", QColor(30, 200, 90), 50, 50);
    writeImage(folder + "c.bmp", QColor(30, 90, 200), 70, 33);
    QImage clear(60, 40, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    for (int x = 10; x < 50; ++x)
        clear.setPixelColor(x, 20, QColor(250, 0, 0, 128));
    clear.save(folder + "clear.png", "PNG");
    const QString name = QStringLiteral("-[a] *?%\"é.png");
    writeImage(folder + name, QColor(120, 120, 0), 30, 30);
    QProcess tool;
    tool.start(testutil::vendorTool(QStringLiteral("magick")),
               {QStringLiteral("-delay"), QStringLiteral("10"), folder + "c.gif", folder + "c.bmp",
                folder + "moving.gif"});
    tool.waitForFinished(60000);
    // Whole headers, pixels cut short.
    for (const char *damaged : {"p03.png", "c.jpg"}) {
        QByteArray bytes = testutil::readAll(folder + damaged);
        const QString cut = QStringLiteral("z-cut-") + QLatin1String(damaged);
        testutil::writeFile(folder + cut, bytes.left(bytes.size() / 2));
        add(cut, cut.endsWith(QLatin1String("png")) ? "PNG" : "JPG");
    }
    add("c.jpg", "JPG");
    add("c.gif", "GIF");
    add("c.bmp", "BMP");
    add("clear.png", "PNG");
    add(name, "PNG");
    add("moving.gif", "GIF");
    return items;
}

// Every signal of a job, delivered to the test's thread as the window gets
// them; the job is destroyed before the log is returned.
struct SignalLog {
    QList<int> started;
    QList<int> rows;
    QStringList reasons;
    QList<int> progress;
    QList<bool> finished;
    bool runningAtEnd = false; // IsRunning() after the end (or, unstarted, before the job went)
};

// Runs a job to its end when start is set, else only makes and destroys it;
// then waits a moment for stray signals.
SignalLog logJob(const QList<TJobItem> &items, const ConversionOptions &options, int workers, bool start)
{
    SignalLog log;
    QObject receiver;
    {
        TConversionJob job(items, options, workers);
        QObject::connect(&job, &TConversionJob::RowStarted, &receiver, [&](int i) { log.started << i; });
        QObject::connect(&job, &TConversionJob::RowFinished, &receiver,
                         [&](int i, const ConversionResult &r) {
                             log.rows << i;
                             log.reasons << r.Reason;
                         });
        QObject::connect(&job, &TConversionJob::Progress, &receiver, [&](int n, int) { log.progress << n; });
        QObject::connect(&job, &TConversionJob::Finished, &receiver, [&](bool c) { log.finished << c; });
        if (start) {
            job.Start();
            if (!QTest::qWaitFor([&] { return !log.finished.isEmpty(); }, 60000))
                qWarning("job did not finish");
        }
        log.runningAtEnd = job.IsRunning();
    }
    QTest::qWait(100);
    return log;
}

} // namespace

class TestJobCore : public QObject
{
    Q_OBJECT

  private:
    std::unique_ptr<testutil::ProgramFolderScope> m_program;
    QTemporaryDir m_files;
    QString m_mixed; // the mixed fixture folder, ending in '/'

  private slots:
    void initTestCase()
    {
        InitTranslation();
        m_program = std::make_unique<testutil::ProgramFolderScope>();
        m_mixed = m_files.path() + QStringLiteral("/mixed/");
        if (!testutil::missingToolReason(ExternalTool::ImageTool).isEmpty())
            return; // the fixtures need the image tool; init() skips the tests that convert them
        // Same names in one folder (three sources for one "a.jpg"), a failing
        // row, a name with a blank,
        // a minus and a non-ASCII letter, formats of every kind of route.
        writeImage(m_mixed + "a.png", QColor(220, 20, 20));
        writeImage(m_mixed + "a.gif", QColor(20, 220, 20));
        writeImage(m_mixed + "a.bmp", QColor(20, 20, 220));
        QVERIFY(testutil::writeFile(m_mixed + "broken.png", "no picture, only a name that says so"));
        writeImage(m_mixed + "é x-1.png", QColor(200, 200, 20));
        writeImage(m_mixed + "b.tif", QColor(20, 200, 200));
    }

    void cleanupTestCase() { m_program.reset(); }

    void init()
    {
        const QString why = testutil::imageToolSkipReason({QStringLiteral("emptyAndUnstarted")});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void sameResultForAnyWorkerCount_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("1 worker") << 1;
        QTest::newRow("2 workers") << 2;
        QTest::newRow("4 workers") << 4;
    }

    void sameResultForAnyWorkerCount()
    {
        QFETCH(int, workers);

        const QList<TJobItem> items{
            {m_mixed + "a.png", "PNG", {}},      {m_mixed + "a.gif", "GIF", {}},
            {m_mixed + "broken.png", "PNG", {}}, {m_mixed + "a.bmp", "BMP", {}},
            {m_mixed + "é x-1.png", "PNG", {}},  {m_mixed + "b.tif", "TIFF", {}},
            {m_mixed + "a.png", "", {}}, // no type: fails without a tool
        };
        QTemporaryDir out;
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
        options.SavePath = out.path() + QLatin1Char('/');

        const JobRun run = runJob(items, options, workers);
        QVERIFY(run.finished);
        QVERIFY(!run.cancelled);
        QCOMPARE(run.results.size(), items.size());
        QCOMPARE(run.progress, (QList<int>{1, 2, 3, 4, 5, 6, 7}));

        QStringList statuses;
        for (int i = 0; i < items.size(); ++i) {
            statuses << (run.results.value(i).Success ? "ok" : "fail");
            if (!run.results.value(i).Success)
                QVERIFY2(!run.results.value(i).Reason.isEmpty(), qPrintable(items[i].FileName));
        }
        QVERIFY2(statuses == (QStringList{"ok", "ok", "fail", "ok", "ok", "ok", "fail"}),
                 qPrintable(statuses.join(' ') + QLatin1Char('\n') + testutil::failures(run.results)));
        // Names in item order, as a one-worker run gives them.
        QCOMPARE(testutil::entriesBelow(options.SavePath),
                 (QStringList{"a (1).jpg", "a (2).jpg", "a.jpg", "b.jpg", "é x-1.jpg"}));
        const auto centre = [&](const QString &name) {
            const QImage image(options.SavePath + name);
            return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        };
        const QList<std::pair<QString, QColor>> expected{{"a.jpg", QColor(220, 20, 20)},
                                                         {"a (1).jpg", QColor(20, 220, 20)},
                                                         {"a (2).jpg", QColor(20, 20, 220)},
                                                         {"b.jpg", QColor(20, 200, 200)}};
        for (const auto &[name, colour] : expected) {
            const QColor got = centre(name);
            QVERIFY2(qAbs(got.red() - colour.red()) < 12 && qAbs(got.green() - colour.green()) < 12 &&
                         qAbs(got.blue() - colour.blue()) < 12,
                     qPrintable(name + QStringLiteral(": ") + got.name()));
        }
    }

    // An empty job ends at once, not cancelled, with no row or progress
    // signal; a job never started ends with its object, silent and having
    // written nothing; more workers than items send the signals of one
    // worker, none from the idle ones.
    void emptyAndUnstarted()
    {
        const SignalLog empty = logJob({}, ConversionOptions(), 4, true);
        QCOMPARE(empty.finished, QList<bool>{false});
        QCOMPARE(empty.started, QList<int>());
        QCOMPARE(empty.progress, QList<int>());
        QVERIFY(empty.rows.isEmpty());
        QVERIFY(!empty.runningAtEnd);

        QTemporaryDir out;
        ConversionOptions options;
        options.SavePath = out.path() + QLatin1Char('/');
        const SignalLog never = logJob({{m_mixed + "a.png", "PNG", {}}}, options, 0, false);
        QVERIFY(!never.runningAtEnd);
        QCOMPARE(never.finished, QList<bool>());
        QCOMPARE(never.started, QList<int>());
        QVERIFY(never.rows.isEmpty());
        QCOMPARE(testutil::entriesBelow(options.SavePath), QStringList());

        // An item without a type fails without a tool.
        const SignalLog one = logJob({{m_mixed + "a.png", "", {}}}, options, 4, true);
        QCOMPARE(one.started, QList<int>{0});
        QCOMPARE(one.rows, QList<int>{0});
        QCOMPARE(one.reasons, QStringList{QStringLiteral("not a supported image")});
        QCOMPARE(one.progress, QList<int>{1});
        QCOMPARE(one.finished, QList<bool>{false});
        QVERIFY(!one.runningAtEnd);
        QCOMPARE(testutil::entriesBelow(options.SavePath), QStringList());
    }

    // Cancel after the first finished item: finished outputs stay, no other
    // output or scratch file remains, no tool runs on, and a second job over
    // the unfinished items converts the rest under the plain names.
    void cancelInTheMiddle()
    {
        const QString dir = m_files.path() + QStringLiteral("/slow/");
        QList<TJobItem> items;
        for (int i = 0; i < 8; ++i) {
            const QString path = dir + QStringLiteral("s%1.png").arg(i);
            if (i == 0)
                writeNoise(path, 3000, 2000);
            else
                QVERIFY(QFile::copy(dir + "s0.png", path));
            items.append({path, "PNG", {}});
        }
        QTemporaryDir out;
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
        options.SavePath = out.path() + QLatin1Char('/');

        const JobRun first = runJob(items, options, 2, 1);
        QVERIFY(first.finished);
        QVERIFY(first.cancelled);
        // A killed process may take a moment to leave the system's list.
        QTRY_COMPARE_WITH_TIMEOUT(
            int(testutil::childProcesses(QCoreApplication::applicationPid(), true).size()), 0, 5000);
        QVERIFY(first.results.size() < items.size());
        QStringList finishedOutputs;
        QList<TJobItem> rest;
        for (int i = 0; i < items.size(); ++i) {
            if (first.results.contains(i)) {
                QVERIFY(first.results[i].Success);
                finishedOutputs << QStringLiteral("s%1.jpg").arg(i);
            } else {
                rest << items[i];
            }
        }
        finishedOutputs.sort();
        QCOMPARE(testutil::entriesBelow(options.SavePath), finishedOutputs);

        const JobRun second = runJob(rest, options, 2);
        QVERIFY(!second.cancelled);
        QCOMPARE(second.results.size(), rest.size());
        QStringList all;
        for (int i = 0; i < items.size(); ++i)
            all << QStringLiteral("s%1.jpg").arg(i);
        all.sort();
        QCOMPARE(testutil::entriesBelow(options.SavePath), all);
        for (const QString &name : all)
            QCOMPARE(QImage(options.SavePath + name).size(), QSize(3000, 2000));
    }

    void convertedTwice_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QStringList>("added"); // names the second run adds
        QTest::newRow("rename") << "rename"
                                << QStringList{"a (4).png", "a (5).png", "a (6).png", "b (1).png",
                                               "é x-1 (2).png"};
        QTest::newRow("skip") << "skip" << QStringList{};
        QTest::newRow("overwrite") << "overwrite" << QStringList{};
    }

    // A folder converted twice next to its sources, two of which already
    // have the output's name: the first run names the outputs as always; the
    // second adds new names, leaves the earlier outputs (skip: no tool runs
    // for them) or replaces them, and never touches a source or a decoy.
    void convertedTwice()
    {
        QFETCH(QString, policy);
        QFETCH(QStringList, added);
        QTemporaryDir work;
        const QString dir = work.path() + QLatin1Char('/');
        const QStringList sources{"a.png", "a.gif", "broken.png", "a.bmp", "é x-1.png", "b.tif"};
        QList<TJobItem> items;
        for (const QString &name : sources) {
            QVERIFY(QFile::copy(m_mixed + name, dir + name));
            items.append({dir + name, QFileInfo(name).suffix().toUpper().replace("TIF", "TIFF"), {}});
        }
        QVERIFY(testutil::writeFile(dir + "decoy.png", "decoy"));
        const auto digests = [&](const QStringList &names) {
            QList<QByteArray> all;
            for (const QString &name : names)
                all << testutil::readAll(dir + name);
            return all;
        };
        const QList<QByteArray> sourceBytes = digests(sources);
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        options.Existing = *ParseExistingPolicy(policy);

        const JobRun first = runJob(items, options, 2);
        QCOMPARE(first.results.size(), items.size());
        const QStringList outputs{"a (1).png", "a (2).png", "a (3).png", "b.png", "é x-1 (1).png"};
        QStringList expected = sources + outputs + QStringList{"decoy.png"};
        expected.sort();
        QCOMPARE(testutil::entriesBelow(dir), expected);
        for (const QString &name : outputs)
            QVERIFY(testutil::writeFile(dir + name, "earlier output"));

        const JobRun second = runJob(items, options, 2);
        QCOMPARE(second.results.size(), items.size());
        QCOMPARE(second.progress, (QList<int>{1, 2, 3, 4, 5, 6}));
        expected += added;
        expected.sort();
        QCOMPARE(testutil::entriesBelow(dir), expected);
        QCOMPARE(digests(sources), sourceBytes);
        QCOMPARE(testutil::readAll(dir + "decoy.png"), QByteArray("decoy"));
        const bool replaced = options.Existing == TExistingPolicy::Overwrite;
        for (const QString &name : outputs)
            QCOMPARE(testutil::readAll(dir + name) == "earlier output", !replaced);
        for (const QString &name : added)
            QVERIFY2(!QImage(dir + name).isNull(), qPrintable(name));

        const bool skip = options.Existing == TExistingPolicy::Skip;
        for (int i = 0; i < items.size(); ++i) {
            const ConversionResult &result = second.results.value(i);
            QCOMPARE(result.Success, sources[i] != "broken.png");
            QCOMPARE(result.Skipped, skip && result.Success);
            QCOMPARE(result.Outputs.isEmpty(), skip || !result.Success);
        }
        QCOMPARE(second.results.value(1).Existing, skip ? QStringList{dir + "a (2).png"} : QStringList());
        // Only the row that fails starts: the others needed no conversion.
        if (skip)
            QCOMPARE(second.started, QList<int>{2});
    }

    void groupedAsAlone_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("workers");
        QTest::newRow("PNG, 1 worker") << "PNG" << 1;
        QTest::newRow("JPG, 2 workers") << "JPG" << 2;
        QTest::newRow("WEBP, 2 workers") << "WEBP" << 2;
        QTest::newRow("GIF, 1 worker") << "GIF" << 1;
        QTest::newRow("TIFF, 2 workers") << "TIFF" << 2;
    }

    // Small pictures converted in groups give what one run each gives: the
    // same rows, reasons, names and bytes; a damaged file fails on its own
    // row and harms no other. The group runs are counted in the wrapper's log.
    void groupedAsAlone()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("the counting wrapper is a shell script");
        QFETCH(QString, format);
        QFETCH(int, workers);
        QTemporaryDir dir;
        const QString log = countingVendor(dir.path() + QStringLiteral("/program"), dir.path());
        const QList<TJobItem> items = writeSmallFolder(dir.path() + QStringLiteral("/in/"));
        SetProgramFolder(dir.path() + QStringLiteral("/program"));
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(format);
        JobRun runs[2];
        for (const bool grouping : {true, false}) {
            QFile::remove(log);
            options.SavePath = dir.path() + (grouping ? QStringLiteral("/grouped/") : QStringLiteral("/alone/"));
            QDir().mkpath(options.SavePath);
            runs[grouping ? 0 : 1] = runJob(items, options, workers, 0, grouping);
            const QString printed = QString::fromUtf8(testutil::readAll(log));
            QCOMPARE(printed.count(QStringLiteral("-respect-parentheses")) > 0, grouping);
        }
        SetProgramFolder(m_program->path().chopped(1));
        const QString grouped = dir.path() + QStringLiteral("/grouped/");
        const QString alone = dir.path() + QStringLiteral("/alone/");
        QCOMPARE(runs[0].results.size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            const ConversionResult &a = runs[0].results.value(i);
            const ConversionResult &b = runs[1].results.value(i);
            const QByteArray name = items[i].FileName.toUtf8();
            QVERIFY2(a.Success == b.Success && a.Why.Kind == b.Why.Kind && a.Reason == b.Reason,
                     name + ": " + a.Reason.toUtf8() + " / " + b.Reason.toUtf8());
            QCOMPARE(a.Outputs.size(), b.Outputs.size());
            // Only the damaged files fail.
            QCOMPARE(a.Success, !items[i].FileName.contains(QLatin1String("z-cut-")));
        }
        const QStringList names = testutil::entriesBelow(grouped);
        QCOMPARE(names, testutil::entriesBelow(alone));
        QCOMPARE(names.size(), items.size() - 2);
        for (const QString &output : names)
            QVERIFY2(withoutWriteTime(testutil::readAll(grouped + output)) ==
                         withoutWriteTime(testutil::readAll(alone + output)),
                     qPrintable(output));
    }

    // A cancel while a group is converted: the rows reported keep their
    // outputs, no partial or scratch file is left, no tool runs on, and the
    // rest are reported by no signal (they stay to be converted).
    void cancelInAGroup()
    {
        const QString dir = m_files.path() + QStringLiteral("/group/");
        QList<TJobItem> items;
        for (int i = 0; i < 40; ++i) {
            const QString path = dir + QStringLiteral("g%1.png").arg(i, 2, 10, QLatin1Char('0'));
            writeNoise(path, 500, 500);
            items.append({path, "PNG", {}});
        }
        QTemporaryDir out;
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
        options.SavePath = out.path() + QLatin1Char('/');
        const JobRun run = runJob(items, options, 1, 2);
        QVERIFY(run.finished);
        QVERIFY(run.cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(
            int(testutil::childProcesses(QCoreApplication::applicationPid(), true).size()), 0, 5000);
        QVERIFY(run.results.size() >= 2 && run.results.size() < items.size());
        QStringList outputs;
        for (auto it = run.results.cbegin(); it != run.results.cend(); ++it) {
            QVERIFY(it->Success);
            outputs << QStringLiteral("g%1.jpg").arg(it.key(), 2, 10, QLatin1Char('0'));
        }
        QCOMPARE(testutil::entriesBelow(options.SavePath), outputs);
        for (const QString &name : outputs)
            QCOMPARE(QImage(options.SavePath + name).size(), QSize(500, 500));
    }

    void skipNeedsEveryPage_data()
    {
        QTest::addColumn<QStringList>("missing"); // page outputs gone before the re-run
        QTest::newRow("every page there") << QStringList{};
        QTest::newRow("page 2 missing") << QStringList{"pages-002.png"};
        QTest::newRow("first and last missing") << QStringList{"pages-001.png", "pages-003.png"};
    }

    // A multi-page TIFF is skipped only when every page's output is there;
    // otherwise it is converted, the missing pages are written and the
    // others keep their bytes.
    void skipNeedsEveryPage()
    {
        QFETCH(QStringList, missing);
        QTemporaryDir work;
        const QString tiff = work.filePath(QStringLiteral("pages.tif"));
        QProcess tool;
        tool.start(testutil::vendorTool(QStringLiteral("magick")),
                   {QStringLiteral("-size"), QStringLiteral("16x16"), QStringLiteral("xc:red"),
                    QStringLiteral("xc:lime"), QStringLiteral("xc:blue"), tiff});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        const QList<TJobItem> items{{tiff, "TIFF", {}}};
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        options.SavePath = work.path() + QStringLiteral("/out/");
        QVERIFY(QDir().mkpath(options.SavePath));
        const JobRun first = runJob(items, options, 1);
        VERIFY_NO_FAILURES(first.results);
        const QStringList pages{"pages-001.png", "pages-002.png", "pages-003.png"};
        QCOMPARE(testutil::entriesBelow(options.SavePath), pages);
        for (const QString &name : pages)
            QVERIFY(testutil::writeFile(options.SavePath + name, "earlier output"));
        QStringList written;
        for (const QString &name : missing) {
            QVERIFY(QFile::remove(options.SavePath + name));
            written << options.SavePath + name;
        }

        options.Existing = TExistingPolicy::Skip;
        const JobRun rerun = runJob(items, options, 2);
        VERIFY_NO_FAILURES(rerun.results);
        const ConversionResult &result = rerun.results.value(0);
        QCOMPARE(result.Skipped, missing.isEmpty());
        QCOMPARE(rerun.started, missing.isEmpty() ? QList<int>() : QList<int>{0});
        QCOMPARE(result.Outputs, written);
        QCOMPARE(testutil::entriesBelow(options.SavePath), pages);
        for (const QString &name : pages)
            QCOMPARE(testutil::readAll(options.SavePath + name) == "earlier output", !missing.contains(name));
    }

    // With an output folder, an item's relative folder is created below it
    // and its output goes there under the plain name.
    void relativeFolders()
    {
        QTemporaryDir out;
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        options.SavePath = out.path() + QLatin1Char('/');
        const QList<TJobItem> items{{m_mixed + "a.png", "PNG", "trip/day 1"},
                                    {m_mixed + "a.gif", "GIF", "trip/day [2]"},
                                    {m_mixed + "a.bmp", "BMP", {}}};
        const JobRun run = runJob(items, options, 2);
        QVERIFY(!run.cancelled);
        VERIFY_NO_FAILURES(run.results);
        QCOMPARE(testutil::entriesBelow(options.SavePath),
                 (QStringList{"a.png", "trip", "trip/day 1", "trip/day 1/a.png", "trip/day [2]",
                              "trip/day [2]/a.png"}));
    }

    // Each source's pictures are read once, by its plan (a TIFF's pages,
    // an animation's frames, a PDF's page count), and a source skipped
    // because its output is there is not read at all. A wrapper in place
    // of the tools writes each run's arguments to a log.
    void onePlanPerItem()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("the counting wrapper is a shell script");
        QTemporaryDir dir;
        const QString log = countingVendor(dir.path() + QStringLiteral("/program"), dir.path());
        SetProgramFolder(dir.path() + QStringLiteral("/program"));
        const QString in = dir.path() + QStringLiteral("/in/");
        writeImage(in + "t.png", QColor(10, 120, 200));
        QVERIFY(QProcess::execute(testutil::vendorTool(QStringLiteral("magick")),
                                  {in + "t.png", in + "t.png", in + "t.tif"}) == 0);
        QVERIFY(QProcess::execute(testutil::vendorTool(QStringLiteral("magick")),
                                  {in + "t.png", in + "t.png", in + "t.png", in + "g.gif"}) == 0);
        QFile::remove(in + "t.png");
        writeImage(in + "s.jpg", QColor(200, 10, 10));
        writeImage(in + "s.png", QColor(1, 2, 3)); // s.jpg's earlier output
        QVERIFY(testutil::writeFile(in + "d.ps", "%!PS\n/Times-Roman findfont 20 scalefont setfont\n"
                                                 "72 700 moveto (one) show showpage 72 700 moveto (two) show showpage\n"));
        QVERIFY(testutil::psToPdf(in + "d.ps", in + "d.pdf"));
        QFile::remove(in + "d.ps");
        QFile::remove(log);

        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        options.Existing = TExistingPolicy::Skip;
        const JobRun run = runJob({{in + "t.tif", "TIFF", {}}, {in + "g.gif", "GIF", {}}, {in + "s.jpg", "JPG", {}},
                                   {in + "d.pdf", "PDF", {}}},
                                  options, 2);
        SetProgramFolder(m_program->path().chopped(1));
        VERIFY_NO_FAILURES(run.results);
        QVERIFY(run.results.value(2).Skipped);
        const QStringList runs = QString::fromUtf8(testutil::readAll(log)).split(QLatin1Char('\n'));
        const auto count = [&runs](const char *tool, const char *marker, const char *input) {
            return int(std::count_if(runs.cbegin(), runs.cend(), [&](const QString &line) {
                return line.startsWith(QLatin1String(tool)) && line.contains(QLatin1String(marker)) &&
                       line.contains(QLatin1String(input));
            }));
        };
        QCOMPARE(count("magick", "-ping", ".tif"), 1);
        QCOMPARE(count("magick", "-ping", ".gif"), 1);
        QCOMPARE(count("magick", "-ping", ".jpg"), 0);
        QCOMPARE(count("magick", "", ".jpg"), 0);
        QCOMPARE(count("gs", "-dPDFINFO", ".pdf"), 1);
        QCOMPARE(testutil::entriesBelow(in),
                 (QStringList{"d-001.png", "d-002.png", "d.pdf", "g.gif", "g.png", "s.jpg", "s.png", "t-001.png",
                              "t-002.png", "t.tif"}));
    }

    // A source whose pictures take long to read holds up only itself: the
    // other worker converts the next item meanwhile. The wrapper makes the
    // TIFF's reading wait until another conversion has run (at most 20 s).
    void slowSourceHoldsUpOnlyItself()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("the counting wrapper is a shell script");
        QTemporaryDir dir;
        const QString log = countingVendor(dir.path() + QStringLiteral("/program"), dir.path());
        const QString in = dir.path() + QStringLiteral("/in/");
        writeImage(in + "t.png", QColor(10, 120, 200));
        QVERIFY(QProcess::execute(testutil::vendorTool(QStringLiteral("magick")),
                                  {in + "t.png", in + "t.png", in + "t.tif"}) == 0);
        QFile::remove(in + "t.png");
        writeImage(in + "x.jpg", QColor(200, 10, 10));
        SetProgramFolder(dir.path() + QStringLiteral("/program"));
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        const JobRun run = runJob({{in + "t.tif", "TIFF", {}}, {in + "x.jpg", "JPG", {}}}, options, 2);
        SetProgramFolder(m_program->path().chopped(1));
        VERIFY_NO_FAILURES(run.results);
        QVERIFY2(testutil::readAll(log).contains("waited for another conversion"), testutil::readAll(log).constData());
        QCOMPARE(testutil::entriesBelow(in), (QStringList{"t-001.png", "t-002.png", "t.tif", "x.jpg", "x.png"}));
    }

    void workersRunAtOnce_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("atOnce");
        QTest::newRow("1 worker") << 1 << 1;
        QTest::newRow("3 workers") << 3 << 3;
        QTest::newRow("0: one per core") << 0 << qMax(1, QThread::idealThreadCount());
    }

    // As many conversions run at once as the job has workers, never more;
    // 0 workers gives one per core. The wrapper holds each image tool run
    // half a second, so that the runs of busy workers overlap.
    void workersRunAtOnce()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("the counting wrapper is a shell script");
        QFETCH(int, workers);
        QFETCH(int, atOnce);
        QTemporaryDir dir;
        const QString log = countingVendor(dir.path() + QStringLiteral("/program"), dir.path());
        QList<TJobItem> items;
        for (int i = 0; i < atOnce + 2; ++i) {
            const QString path = dir.path() + QStringLiteral("/in/p%1.png").arg(i);
            writeImage(path, QColor((10 * i) % 256, 100, 200), 16, 16);
            items.append({path, "PNG", {}});
        }
        QVERIFY(testutil::writeFile(dir.path() + QStringLiteral("/hold"), "0.5"));
        SetProgramFolder(dir.path() + QStringLiteral("/program"));
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("GIF"));
        const JobRun run = runJob(items, options, workers);
        SetProgramFolder(m_program->path().chopped(1));
        VERIFY_NO_FAILURES(run.results);
        QCOMPARE(run.results.size(), items.size());
        int most = 0;
        const QStringList lines = QString::fromUtf8(testutil::readAll(log)).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String("at once ")))
                most = qMax(most, line.mid(8).trimmed().toInt());
        QVERIFY2(most == atOnce, qPrintable(QStringLiteral("at most %1 at once").arg(most)));
    }
};

QTEST_GUILESS_MAIN(TestJobCore)
#include "tst_job.moc"
