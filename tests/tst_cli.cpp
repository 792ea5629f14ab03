// The batch command line, run as the real program in a process: no display,
// no GUI platform, the real image tools.

#include "conversion.h"
#include "platform.h"
#include "presets.h"
#include "reasons.h"
#include "settings.h"
#include "testutil.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <csignal>
#include <unistd.h>
#endif

namespace
{

// Holds the result of one child run, filled by run(). exitCode stays -1 when the program did not
// start or did not finish within the time limit. It becomes -2 when the program ended abnormally,
// for example by a signal. out and err hold standard output and standard error as read after the
// program ended.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Makes a small picture; JPG, PNG and friends by Qt, by the file's extension.
void writeImage(const QString &path, const char *format, int width = 40)
{
    // QImage::save makes no folders, so the parent folder is made first. Callers can then pass
    // nested paths such as "sub/b.jpg" or "deep/er/c.bmp" under a folder that does not yet exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The height is always 30 and the width defaults to 40. That is why later checks expect a
    // width of 40, or a 40 by 30 size, for pictures made here without a width.
    QImage image(width, 30, QImage::Format_RGB32);
    // A new QImage holds uninitialized pixels, so it is filled with one colour to make the file's
    // content the same on every run.
    image.fill(QColor(200, 60, 30));
    // The format is passed explicitly, so the bytes follow the format argument and not the suffix.
    // A QVERIFY inside a helper returns from the helper only: the failure is recorded and the
    // calling test goes on.
    QVERIFY2(image.save(path, format), qPrintable(path));
}

// The size of a picture, read by the image tool through a plain name.
QSize pictureSize(const QString &path)
{
    // The copy gets the short name "p" plus the source's suffix. Names such as "-[s] 5%.avif", or
    // names with spaces, therefore reach the tool as a plain file name and not as an option or a
    // pattern.
    QTemporaryDir plain;
    const QString copy = plain.filePath(QStringLiteral("p.") + QFileInfo(path).suffix());
    // A failed copy returns an invalid QSize, which never equals a real expected size, so the
    // caller's comparison fails.
    if (!QFile::copy(path, copy))
        return QSize();
    QProcess process;
    // With "-format %w %h" and the "info:" output, the tool prints the width and the height
    // separated by one space, for example "100 10".
    process.start(testutil::vendorTool(QStringLiteral("magick")),
                  {copy, QStringLiteral("-format"), QStringLiteral("%w %h"), QStringLiteral("info:")});
    // The wait's result is not checked. A run that times out or prints nothing leaves an empty
    // string, which splits into one part and so gives an invalid size.
    process.waitForFinished(60000);
    const QStringList parts = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char(' '));
    // Exactly two parts are needed: "100 10" gives QSize(100, 10), and any other shape of output
    // gives QSize(), which fails the caller's comparison.
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// This local helper makes the parent folders first and checks only that the file opens.
// testutil::writeFile is the other helper; it returns a result that the tests wrap in QVERIFY.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

using testutil::readAll;

// The output with the summary's sizes (", 12 KB → 3 KB") taken out.
QString withoutSizes(QString text)
{
    // Matches the summary's size part: a comma and a space, text without a comma or newline, an
    // arrow, then more such text. The match counts only where a full stop and then a newline or
    // the end follow. "2 of 3 files converted, 1 failed, 12 KB → 3 KB." loses ", 12 KB → 3 KB" and
    // keeps its full stop. ", 1 failed" holds no arrow, so it stays. The pattern is static, so it
    // is built once.
    static const QRegularExpression sizes(QStringLiteral(", [^,\n]+ \u2192 [^,\n]+(?=\\.\n|\\.$)"));
    // The text is taken by value, so only this copy changes; remove returns it.
    return text.remove(sizes);
}

// Every file below folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    // Lists files only, hidden ones included, so a leftover file whose name starts with a dot
    // shows up and fails a listing comparison.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // A plain sort by character code that keeps case apart. A space sorts before a full stop, so
    // "a (1).gif" comes before "a.gif". Capitals come before small letters, so "IMG_0001.webp"
    // comes before "doc-001.webp". The expected lists in the tests are written in this order.
    files.sort();
    return files;
}

// A PDF of the given number of pages, made with this build's interpreter.
void writePdf(const QString &path, int pages)
{
    // The PostScript is written beside the PDF with ".ps" appended and removed after conversion,
    // so a folder later given to the program holds only the PDF.
    const QString ps = path + QStringLiteral(".ps");
    // Sets a 200 by 100 point page, then loops from 1 to pages; each pass fills a blue rectangle
    // and ends the page. With pages = 2 the loop reads "1 1 2 { ... } for" and the document has
    // two pages.
    writeFile(ps, "%!PS\n<< /PageSize [200 100] >> setpagedevice\n1 1 " + QByteArray::number(pages) +
                      " { pop 0 0 1 setrgbcolor 10 10 180 80 rectfill showpage } for\n");
    // The conversion itself is done by testutil::psToPdf. On failure this QVERIFY returns from the
    // helper and marks the test failed.
    QVERIFY(testutil::psToPdf(ps, path));
    QFile::remove(ps);
}

// Gives a source a known modification time before a run, so --keep-dates can be checked against
// exact values.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    // Opened read-write so the file keeps its content: a write-only open truncates it, and
    // QFileDevice::setFileTime needs an open file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Each line of text parsed as one JSON object; a line that is none fails.
QList<QJsonObject> jsonLines(const QString &text)
{
    // The objects come back in line order; the --json tests rely on the summary being the last
    // one.
    QList<QJsonObject> objects;
    // Empty parts are skipped, so the newline after the last line adds no entry.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // One line that is not a JSON object makes the whole result empty, not shorter. A size
        // check or a "not empty" check then fails at once instead of quietly counting fewer
        // records, and the warning shows the line. The watch test meets this while a line is still
        // half written and simply polls again.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qWarning("not a JSON object: %s", qPrintable(line));
            return {};
        }
        objects.append(document.object());
    }
    return objects;
}

} // namespace

// The run's exit code; a wrong one shows what the program printed on
// standard error (or why it did not run).
#define COMPARE_EXIT(run, expected)                                                                          \
    QVERIFY2(                                                                                                \
        (run).exitCode == (expected),                                                                        \
        qPrintable(                                                                                          \
            QStringLiteral("exit code %1, not %2: %3").arg((run).exitCode).arg(expected).arg((run).err)))

// Each test slot starts the real program as a child through run(), under the environment from
// environment(). It then checks the exit code, what was printed and the files left behind. A few
// slots also call library functions in this process, such as SavePreset or ExternalToolPath, and
// reset the program folder before comparing.
class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home; // HOME and XDG folders of the runs: a settings write would show here

    // The environment of a run: no display of any kind, and a GUI platform
    // that does not exist, so a program that loads one fails.
    // With noPlatform the GUI platform is left to Qt's own choice, which
    // fails for want of a display.
    QProcessEnvironment environment(const QString &path = QString(), bool noPlatform = false) const
    {
        // Starts from this process's environment, so PATH and any other settings are inherited
        // unless replaced below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // With noPlatform, QT_QPA_PLATFORM is removed and Qt falls back to its default platform,
        // which cannot start without a display. Otherwise the variable names a platform no plugin
        // provides, so any attempt to load a GUI platform fails rather than finding one.
        if (noPlatform)
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        // HOME and both XDG folders point into m_home, which every run of this object shares.
        // Settings or cache written by a run therefore land there, where a test can look, and the
        // user's own settings are never read.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        // isNull, not isEmpty, decides here: only a null path keeps the inherited PATH, and any
        // other string, even an empty one, replaces it.
        if (!path.isNull())
            env.insert(QStringLiteral("PATH"), path);
        return env;
    }

    // The default program path is built from testutil::binFolder and exeName at each call.
    // workingFolder, when given, is where relative paths among the arguments are resolved.
    Run run(const QStringList &arguments, const QString &workingFolder = QString(),
            const QString &program = testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")),
            const QString &path = QString(), bool noPlatform = false) const
    {
        QProcess process;
        process.setProcessEnvironment(environment(path, noPlatform));
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.start(program, arguments);
        Run result;
        // Waits up to 300000 ms, five minutes. A run that does not end by then, or that never
        // started, returns with exitCode -1 and the reason in err. The process is killed and
        // waited for so it does not outlive the test.
        if (!process.waitForFinished(300000)) {
            result.err = process.errorString();
            process.kill();
            process.waitForFinished();
            return result;
        }
        // An abnormal exit, such as a crash or an abort, maps to -2. A test that expects exit 2
        // for a usage error therefore cannot pass when the program aborts instead.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        // Both streams pass through testutil::unixLines before being stored; the tests compare
        // them against text with "\n" line ends.
        result.out = testutil::unixLines(process.readAllStandardOutput());
        result.err = testutil::unixLines(process.readAllStandardError());
        return result;
    }

  private slots:
    // Runs before every test function, so when the image tools cannot be used each test is skipped
    // on its own.
    void init()
    {
        // The list names helpAndVersion and usageErrors, the two tests here that convert nothing,
        // and is handed to the skip check together with the tool check.
        const QString why =
            testutil::imageToolSkipReason({QStringLiteral("helpAndVersion"), QStringLiteral("usageErrors")});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << QStringList{"--help"} << "--convert <FORMAT>";
        QTest::newRow("-h") << QStringList{"-h"} << "--keep-tree";
        // The expected version line is the program name followed by GetVersionString in "%d.%d.%d"
        // form, so the row follows this build's version with no number written into the test.
        QTest::newRow("--version") << QStringList{"--version"}
                                   << QStringLiteral("zarvelo ") +
                                          GetVersionString(QStringLiteral("%d.%d.%d"));
    }

    // Both answer on standard output and end, with no display and no GUI
    // platform (a program that loaded one would abort here).
    void helpAndVersion()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Run r = run(arguments);
        COMPARE_EXIT(r, 0);
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
        // Standard error must stay empty too, so a warning printed while starting without a
        // display also fails the row.
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    }

    // --keep-smaller: a source already in the output format keeps its bytes
    // when the new file would be larger, and its line says so; a file that
    // shrinks, a resize and the default all convert as before.
    void keepSmaller_data()
    {
        // In each row, sourceQuality is the JPEG quality the source is saved at, options are
        // appended to the command line, and kept says whether the output must equal the source
        // byte for byte.
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("kept");
        // A source saved at quality 30 and encoded again at 100 comes out larger, so with
        // --keep-smaller its bytes are kept. A source at 100 encoded again at 40 shrinks and is
        // converted. A --width resize, or leaving out --keep-smaller, converts even though the
        // result grows.
        QTest::newRow("small source kept") << 30 << QStringList{"--quality", "100", "--keep-smaller"} << true;
        QTest::newRow("large source shrinks") << 100 << QStringList{"--quality", "40", "--keep-smaller"} << false;
        QTest::newRow("not with a resize")
            << 30 << QStringList{"--quality", "100", "--keep-smaller", "--width", "150"} << false;
        QTest::newRow("off by default") << 30 << QStringList{"--quality", "100"} << false;
    }

    void keepSmaller()
    {
        QFETCH(int, sourceQuality);
        QFETCH(QStringList, options);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        // Busy pixels from the x and y formula make the JPEG's size depend strongly on its
        // quality. A flat colour would compress to about the same size at both qualities and blur
        // the size checks below.
        QImage noise(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * x + y) % 256, (x ^ y) % 256));
        // A name with a space and brackets. Source and output are both JPEG, so the output keeps
        // this same name under out.
        const QString source = dir.filePath(QStringLiteral("photo [1].jpg"));
        // The row's quality decides how large the source is compared with the re-encoded output.
        QVERIFY(noise.save(source, "JPG", sourceQuality));
        const QByteArray before = readAll(source);
        const QString out = dir.filePath(QStringLiteral("out"));
        // --json makes standard output one JSON object per line for jsonLines below; the source is
        // given last, after the row's options.
        const Run r = run(QStringList{"--convert", "jpeg", "--json", "--out", out} + options + QStringList{source});
        COMPARE_EXIT(r, 0);
        const QByteArray output = readAll(out + QStringLiteral("/photo [1].jpg"));
        QVERIFY(!output.isEmpty());
        // The source's bytes must be unchanged after the run, whether or not they were kept.
        QCOMPARE(readAll(source), before);
        QCOMPARE(output == before, kept);
        // Checked only where nothing was kept and no resize was asked. A quality 30 source must
        // grow and a quality 100 source must shrink, which confirms each row's premise about
        // sizes.
        if (!kept && !options.contains(QStringLiteral("--width")))
            QVERIFY(sourceQuality == 30 ? output.size() > before.size() : output.size() < before.size());
        const QList<QJsonObject> objects = jsonLines(r.out);
        QVERIFY(!objects.isEmpty());
        // A kept source still reports "converted"; the reason field tells the two cases apart and
        // is empty when a new file was written.
        QCOMPARE(objects.first().value(QStringLiteral("status")).toString(), QStringLiteral("converted"));
        QCOMPARE(objects.first().value(QStringLiteral("reason")).toString(),
                 kept ? QStringLiteral("the original is smaller and is kept as it is") : QString());
    }

    // On a terminal the progress stands at once, before the first file ends.
    void progressAtOnce()
    {
        // The script tool gives the child a terminal; without it there is no terminal to test, so
        // the test skips.
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("no 'script' here to give the run a terminal");
        QTemporaryDir dir;
        writeImage(dir.filePath(QStringLiteral("a.png")), "PNG");
        // Each path is wrapped in single quotes for the shell that script starts. The program path
        // is joined without exeName.
        const QString command = QStringLiteral("'%1' --convert webp --out '%2' '%3'")
                                    .arg(testutil::binFolder() + QStringLiteral("zarvelo"),
                                         dir.filePath(QStringLiteral("out")), dir.filePath(QStringLiteral("a.png")));
        // "-q" keeps script quiet, "-e" returns the child's exit code, "-c" runs the command, and
        // /dev/null receives the typescript file. Everything shown on the terminal reaches
        // script's standard output and thus r.out.
        const Run r = run({QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, QString(), script);
        COMPARE_EXIT(r, 0);
        const qsizetype first = r.out.indexOf(QStringLiteral("0/1"));
        // The counter "0/1" must come before the file's own "a.png -> " line, so progress shows
        // before the first file is done, not only after it.
        QVERIFY2(first >= 0 && first < r.out.indexOf(QStringLiteral("a.png -> ")), qPrintable(r.out));
    }

    // A preset on the command line, built in or saved by an earlier start
    // of the program in its settings folder; the options given beside it win.
    void presets_data()
    {
        // In each row, output is the single file expected under out, and an empty output means the
        // preset is unknown and exit 2 is expected. size is the output's pixel size, and quality
        // is the JPEG quality read back, where 0 skips that check.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output"); // empty: a usage error
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("quality"); // of a JPEG output
        // From the 2400 by 1200 source, "web" gives 2048 by 1024 at quality 82, "email" gives 1280
        // by 640 at 75, and "thumbnails" gives a 256 by 128 PNG. A later --quality 90 overrides
        // the preset's quality. "EMAIL", and "half" against the saved "Half", show that names
        // match without regard to case.
        QTest::newRow("web") << QStringList{"--preset", "web"} << "p.jpg" << QSize(2048, 1024) << 82;
        QTest::newRow("web, later quality wins")
            << QStringList{"--preset", "web", "--quality", "90"} << "p.jpg" << QSize(2048, 1024) << 90;
        QTest::newRow("email") << QStringList{"--preset", "EMAIL"} << "p.jpg" << QSize(1280, 640) << 75;
        QTest::newRow("thumbnails") << QStringList{"--preset", "thumbnails"} << "p.png" << QSize(256, 128) << 0;
        // The saved "Half" preset holds WEBP at 50 percent, so 2400 by 1200 becomes 1200 by 600.
        // When --convert jpg is given as well, the format is the option's while quality 61 still
        // comes from the preset.
        QTest::newRow("saved") << QStringList{"--preset", "Half"} << "p.webp" << QSize(1200, 600) << 0;
        QTest::newRow("saved, format given")
            << QStringList{"--convert", "jpg", "--preset", "half"} << "p.jpg" << QSize(1200, 600) << 61;
        QTest::newRow("unknown") << QStringList{"--preset", "nope"} << "" << QSize() << 0;
    }

    void presets()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QSize, size);
        QFETCH(int, quality);
        // A private copy of the program in a temporary folder, so the preset saved below belongs
        // to this copy's folder alone.
        QTemporaryDir program;
        const QString exe = program.filePath(testutil::exeName(QStringLiteral("zarvelo")));
        QVERIFY(QFile::copy(testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")), exe));
        // Makes sure the owner may run the copy.
        QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner));
        // The vendor folder is linked beside the copy, so the copy still finds the tools the build
        // ships.
        QVERIFY(testutil::makeFolderLink(testutil::binFolder() + QStringLiteral("vendor"),
                                         program.filePath(QStringLiteral("vendor"))));
        // Saved as the window saves it, by this process with the copy's folder.
        SetProgramFolder(program.path());
        // The settings the preset stores: WEBP output, width resizing by percent at 50, and
        // quality 61.
        TStoredSettings half;
        half.Options.SaveFormat = &OutputFormat(QStringLiteral("WEBP"));
        half.Options.UseWidth = true;
        half.Options.ResizeMode = TResizeMode::Percent;
        half.Options.Percent = 50;
        half.Options.Quality = 61;
        // SavePreset runs in this test process while the program folder is set to the copy's
        // folder.
        const TPresetResult saved = SavePreset(QStringLiteral("Half"), half);
        // The program folder is reset before the result is compared. A failing QCOMPARE returns at
        // once and would otherwise leave the folder set for the tests that follow.
        SetProgramFolder(QString());
        QCOMPARE(saved, TPresetResult::Done);

        QTemporaryDir dir;
        // A large source, so every preset and the 50 percent resize really shrink it; saving at
        // quality 100 keeps the source's own quality high.
        QImage picture(2400, 1200, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(dir.filePath(QStringLiteral("p.jpg")), "JPG", 100));
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run r = run(options + QStringList{"--out", out, dir.filePath(QStringLiteral("p.jpg"))}, QString(), exe);
        // The unknown preset's message lists the built-in names first and then the saved "Half",
        // as the exact prefix check shows.
        if (output.isEmpty()) {
            COMPARE_EXIT(r, 2);
            QVERIFY2(r.err.startsWith("zarvelo: unknown preset 'nope' (web, email, thumbnails or Half).\n"),
                     qPrintable(r.err));
            return;
        }
        COMPARE_EXIT(r, 0);
        // Exactly one output must exist, under the row's name.
        QCOMPARE(filesBelow(out), QStringList{output});
        QCOMPARE(pictureSize(out + QLatin1Char('/') + output), size);
        if (quality > 0) {
            QProcess identify;
            // "%Q" makes the tool print the JPEG quality it reads from the file, which is compared
            // as an integer with the row's value.
            identify.start(testutil::vendorTool(QStringLiteral("magick")),
                           {out + QLatin1Char('/') + output, QStringLiteral("-format"), QStringLiteral("%Q"),
                            QStringLiteral("info:")});
            QVERIFY(identify.waitForFinished(60000));
            QCOMPARE(identify.readAllStandardOutput().trimmed().toInt(), quality);
        }
    }

    // Sizes before and after: each --json line's bytes_in and bytes_out are
    // the source's size and its outputs' (every page) on disk; the summary
    // object's are their sums, and the summary line names the same totals.
    void sizesBeforeAndAfter()
    {
        // Three sources of three kinds: a 300-pixel PNG, a 200-pixel JPEG and a two-page PDF made
        // from PostScript. The PostScript is removed so the folder holds exactly these three.
        QTemporaryDir dir;
        writeImage(dir.filePath(QStringLiteral("a.png")), "PNG", 300);
        writeImage(dir.filePath(QStringLiteral("b.jpg")), "JPG", 200);
        QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("d.ps")),
                                    "%!PS\n/Times-Roman findfont 20 scalefont setfont\n"
                                    "72 700 moveto (one) show showpage 72 700 moveto (two) show showpage\n"));
        QVERIFY(testutil::psToPdf(dir.filePath(QStringLiteral("d.ps")), dir.filePath(QStringLiteral("d.pdf"))));
        QFile::remove(dir.filePath(QStringLiteral("d.ps")));
        // The whole folder is given with --json, so each source gives one object and a summary
        // object follows.
        const Run r = run({"--convert", "jpg", "--json", "--out", dir.filePath(QStringLiteral("json")), dir.path()});
        COMPARE_EXIT(r, 0);
        const QList<QJsonObject> objects = jsonLines(r.out);
        // Four objects: one for each of the three sources, then the summary.
        QCOMPARE(int(objects.size()), 4);
        qint64 bytesIn = 0;
        qint64 bytesOut = 0;
        // QList::first(3) takes the three source objects and leaves the summary out of the loop.
        for (const QJsonObject &object : objects.first(3)) {
            QCOMPARE(object.value(QStringLiteral("status")).toString(), QStringLiteral("converted"));
            // bytes_in is compared with the size on disk of the path in the object's "source"
            // field.
            QCOMPARE(object.value(QStringLiteral("bytes_in")).toInteger(),
                     QFileInfo(object.value(QStringLiteral("source")).toString()).size());
            qint64 outputs = 0;
            // The PDF's object lists two outputs, one per page, and its bytes_out must equal the
            // two files' sizes added together.
            for (const QJsonValue output : object.value(QStringLiteral("outputs")).toArray())
                outputs += QFileInfo(output.toString()).size();
            QVERIFY(outputs > 0);
            QCOMPARE(object.value(QStringLiteral("bytes_out")).toInteger(), outputs);
            bytesIn += object.value(QStringLiteral("bytes_in")).toInteger();
            bytesOut += outputs;
        }
        // The summary's two totals must equal the sums of the per-source values gathered above.
        QCOMPARE(objects.last().value(QStringLiteral("bytes_in")).toInteger(), bytesIn);
        QCOMPARE(objects.last().value(QStringLiteral("bytes_out")).toInteger(), bytesOut);

        // A second run without --json, into its own folder, checks the human summary line's
        // wording of the same kind of totals.
        const QString out = dir.filePath(QStringLiteral("lines"));
        const Run lines = run({"--convert", "jpg", "--out", out, dir.filePath(QStringLiteral("a.png")),
                               dir.filePath(QStringLiteral("d.pdf"))});
        COMPARE_EXIT(lines, 0);
        // written adds up every file the run left, the PNG's output and both PDF pages; read adds
        // up the two sources.
        qint64 written = 0;
        for (const QString &name : filesBelow(out))
            written += QFileInfo(out + QLatin1Char('/') + name).size();
        const qint64 read = QFileInfo(dir.filePath(QStringLiteral("a.png"))).size() +
                            QFileInfo(dir.filePath(QStringLiteral("d.pdf"))).size();
        // The line must end with SizesText for these totals in English, then a full stop and a
        // newline, so the sizes shown are the ones on disk.
        QVERIFY2(lines.out.endsWith(QStringLiteral("2 of 2 files converted, ") +
                                    SizesText(read, written, QStringLiteral("en")) + QStringLiteral(".\n")),
                 qPrintable(lines.out));
    }

    // --dpi sets the density the output holds, and leaves its pixels; a PDF
    // page is rendered at that density and keeps its printed size (Letter).
    void dpi_data()
    {
        // In each row: the source file, the output format, the --dpi value and the expected pixel
        // size of the output.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSize>("size");
        // The 40 by 30 pictures keep their pixels at any density.
        QTest::newRow("JPG from a PNG") << "p.png" << "jpg" << 300 << QSize(40, 30);
        QTest::newRow("JPG from a JPEG") << "j.jpg" << "jpg" << 72 << QSize(40, 30);
        QTest::newRow("PNG") << "j.jpg" << "png" << 300 << QSize(40, 30);
        QTest::newRow("TIFF") << "p.png" << "tiff" << 600 << QSize(40, 30);
        // The PDF page is Letter size, 612 by 792 points, which is 8.5 by 11 inches. At 150 dpi
        // that gives 1275 by 1650 pixels, and at 50 dpi it gives 425 by 550.
        QTest::newRow("PDF page to PNG") << "d.pdf" << "png" << 150 << QSize(1275, 1650);
        QTest::newRow("PDF page to JPG") << "d.pdf" << "jpg" << 50 << QSize(425, 550);
    }

    void dpi()
    {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(int, dpi);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(source);
        if (source.endsWith(QLatin1String(".pdf"))) {
            // A one-page PostScript document of 612 by 792 points with a line of text, turned into
            // the PDF source.
            QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("d.ps")),
                                        "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                        "/Times-Roman findfont 20 scalefont setfont 72 700 moveto (one) show "
                                        "showpage\n"));
            QVERIFY(testutil::psToPdf(dir.filePath(QStringLiteral("d.ps")), path));
        } else {
            writeImage(path, source.endsWith(QLatin1String(".png")) ? "PNG" : "JPG");
        }
        const QString out = dir.filePath(QStringLiteral("out"));
        const Run r = run({"--convert", format, "--dpi", QString::number(dpi), "--out", out, path});
        COMPARE_EXIT(r, 0);
        const QStringList written = filesBelow(out);
        // Exactly one file is expected, whatever its name.
        QCOMPARE(int(written.size()), 1);
        const QString output = out + QLatin1Char('/') + written.first();
        QCOMPARE(pictureSize(output), size);
        // "%x %y %U" prints the horizontal resolution, the vertical resolution and their unit.
        const QStringList density =
            testutil::imageInfo(output, QStringLiteral("%x %y %U")).trimmed().split(QLatin1Char(' '));
        QCOMPARE(int(density.size()), 3);
        // PNG keeps pixels per metre: read back per centimetre.
        const double perInch = density[2] == QLatin1String("PixelsPerCentimeter") ? 2.54 : 1.0;
        // An undefined unit means no density was recorded, which fails even if the numbers match.
        // For PNG the tool reports per centimetre, and times 2.54 gives per inch: 300 dpi is
        // stored as about 118.11 per centimetre, and 118.11 × 2.54 ≈ 300.0, inside the 0.5
        // tolerance.
        QVERIFY2(density[2] != QLatin1String("Undefined"), qPrintable(density.join(' ')));
        QVERIFY2(qAbs(density[0].toDouble() * perInch - dpi) < 0.5, qPrintable(density.join(' ')));
        QVERIFY2(qAbs(density[1].toDouble() * perInch - dpi) < 0.5, qPrintable(density.join(' ')));
    }

    // --help lists exactly the option table's command-line options.
    void helpListsTheOptionTable()
    {
        // Compares the options named in --help with the option table as sets, so their order does
        // not matter.
        const Run r = run({QStringLiteral("--help")});
        COMPARE_EXIT(r, 0);
        QSet<QString> listed;
        // Matches an indented line that starts with "--name", optionally after "-h, ", and
        // captures the name without its dashes. MultilineOption makes "^" match at the start of
        // each line.
        const QRegularExpression option(QStringLiteral("^\\s+(?:-h, )?--([a-z-]+)"),
                                        QRegularExpression::MultilineOption);
        for (const QRegularExpressionMatch &match : option.globalMatch(r.out))
            listed.insert(match.captured(1));
        // help and version are added by hand, and table rows with an empty Flag are left out, so
        // only command-line options are compared.
        QSet<QString> table{QStringLiteral("help"), QStringLiteral("version")};
        for (const TOption &row : OptionTable())
            if (!row.Flag.isEmpty())
                table.insert(row.Flag);
        QCOMPARE(listed, table);
        // Each option's text is wrapped as a whole: a line ends only where
        // the next option or a full stop ends it, never after a short piece.
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        for (int i = 0; i + 1 < lines.size(); ++i) {
            const bool continued = lines[i + 1].startsWith(QLatin1String("                      ")) &&
                                   !lines[i + 1].trimmed().isEmpty();
            if (continued)
                QVERIFY2(lines[i].size() > 60, qPrintable(lines[i]));
        }
    }

    // A small mixed folder: images at two levels, a text file, a broken PNG,
    // and a decoy already holding an output's name.
    void convertMixedFolder()
    {
        // src holds four files on two levels; out already holds a decoy before the run starts.
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/photos");
        writeImage(src + QStringLiteral("/a.png"), "PNG");
        writeImage(src + QStringLiteral("/sub/b.jpg"), "JPG");
        writeFile(src + QStringLiteral("/notes.txt"), "not an image\n");
        // A PNG signature followed by 64 filler bytes: it looks like a PNG but cannot be decoded,
        // so its conversion fails.
        writeFile(src + QStringLiteral("/broken.png"),
                  QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(64, 'x'));
        const QString out = dir.path() + QStringLiteral("/out");
        // The decoy takes the name a.png's output would get. That output must become "a (1).gif",
        // and the decoy must keep its bytes.
        writeFile(out + QStringLiteral("/a.gif"), "decoy");

        // No --keep-tree, so every output lands directly in out.
        const Run r = run({"--convert", "gif", "--out", out, src});
        // Exit 1 because one file failed while the others were converted.
        COMPARE_EXIT(r, 1);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Four lines: two conversions, one line for broken.png and the summary. notes.txt, found
        // inside a given folder, gives no line and does not count among the three files. A text
        // file named directly on the command line does count, as pathsThatAddNothing shows.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.contains(src + "/a.png -> " + out + "/a (1).gif"), qPrintable(r.out));
        QVERIFY2(lines.contains(src + "/sub/b.jpg -> " + out + "/b.gif"), qPrintable(r.out));
        QVERIFY2(
            lines.filter(QRegularExpression("^" + QRegularExpression::escape(src + "/broken.png") + ": .+"))
                    .size() == 1,
            qPrintable(r.out));
        QCOMPARE(withoutSizes(lines.last()), QStringLiteral("2 of 3 files converted, 1 failed."));
        QCOMPARE(readAll(out + QStringLiteral("/a.gif")), QByteArray("decoy"));
        // sub/b.jpg's output sits at the top of out and decodes at the 40-pixel width it was made
        // with.
        QCOMPARE(QImage(out + QStringLiteral("/b.gif")).width(), 40);
        QCOMPARE(filesBelow(out), (QStringList{"a (1).gif", "a.gif", "b.gif"}));
        // src still holds exactly the four files written, so nothing was added beside the sources.
        QCOMPARE(filesBelow(src).size(), 4); // sources untouched, nothing written beside them
    }

    // All converted: exit 0; the options reach the conversion; no settings
    // file is made anywhere.
    void convertAllWithOptions()
    {
        // Two sources in a folder tree and one single file, each 300 pixels wide, to be shrunk to
        // 120.
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/Pics/a.png"), "PNG", 300);
        writeImage(dir.path() + QStringLiteral("/Pics/deep/er/c.bmp"), "BMP", 300);
        writeImage(dir.path() + QStringLiteral("/single.png"), "PNG", 300);

        // --out and the sources are relative paths resolved against the working folder dir. "JPEG"
        // in capitals yields ".jpg" outputs.
        const Run r = run({"--convert", "JPEG", "--width", "120", "--quality", "90", "--workers", "2",
                           "--strip-metadata", "--out", "result", "Pics", "single.png"},
                          dir.path());
        COMPARE_EXIT(r, 0);
        // With the sizes taken out, the summary line must end the output.
        QVERIFY2(withoutSizes(r.out).endsWith(QStringLiteral("3 of 3 files converted.\n")), qPrintable(r.out));
        const QString out = dir.path() + QStringLiteral("/result");
        // The deep c.bmp lands flat as c.jpg, since no --keep-tree is given.
        QCOMPARE(filesBelow(out), (QStringList{"a.jpg", "c.jpg", "single.jpg"}));
        for (const QString &file : filesBelow(out))
            QCOMPARE(QImage(out + QLatin1Char('/') + file).width(), 120);
        // No settings folder exists under the runs' config home, so a batch run saves no settings.
        QVERIFY(!QFileInfo::exists(m_home.path() + QStringLiteral("/config/Zarvelo")));
    }

    // A longest edge with shrink only, into AVIF: the wide picture is made
    // smaller, the small one and the tall one keep what fits; a hostile name
    // and a decoy holding an output's name stay as they are.
    void resizeIntoAvif()
    {
        // Lists the tool's formats. A line with AVIF, an optional star, a second column and then
        // "rw" means the tool can both read and write AVIF.
        const QString tool = testutil::vendorTool(QStringLiteral("magick"));
        QProcess formats;
        formats.start(tool, {QStringLiteral("-list"), QStringLiteral("format")});
        QVERIFY(formats.waitForFinished(60000));
        if (!QString::fromLocal8Bit(formats.readAllStandardOutput())
                 .contains(QRegularExpression(QStringLiteral("\\bAVIF\\*? +\\S+ +rw"))))
            QSKIP("this build's image tool writes no AVIF");
        QTemporaryDir dir;
        // wide.png is 300 by 30, the odd name is 40 by 30, and tall.png is 20 by 120.
        writeImage(dir.path() + QStringLiteral("/wide.png"), "PNG", 300);
        writeImage(dir.path() + QStringLiteral("/-[s] 5%.png"), "PNG", 40);
        QImage tall(20, 120, QImage::Format_RGB32);
        tall.fill(Qt::blue);
        QVERIFY(tall.save(dir.path() + QStringLiteral("/tall.png")));
        // The decoy holds wide.avif's plain name, so the wide picture's output must become "wide
        // (1).avif".
        writeFile(dir.path() + QStringLiteral("/out/wide.avif"), "decoy");
        // "--" ends the options, so "-[s] 5%.png" is taken as a file name.
        const Run r = run({"--convert", "avif", "--long-edge", "100", "--shrink-only", "--out", "out", "--",
                           "wide.png", "-[s] 5%.png", "tall.png"},
                          dir.path());
        COMPARE_EXIT(r, 0);
        const QString out = dir.path() + QStringLiteral("/out/");
        // The plain sort puts the minus first and a space before a full stop, so "wide (1).avif"
        // comes before "wide.avif".
        QCOMPARE(filesBelow(out), (QStringList{"-[s] 5%.avif", "tall.avif", "wide (1).avif", "wide.avif"}));
        QCOMPARE(readAll(out + QStringLiteral("wide.avif")), QByteArray("decoy"));
        // Longest edge 100 with shrink only: 300 by 30 becomes 100 by 10, 40 by 30 already fits
        // and stays, and 20 by 120 scales by 100/120 to 16.67 by 100, written as 17 by 100.
        const QMap<QString, QSize> sizes{{"wide (1).avif", QSize(100, 10)},
                                         {"-[s] 5%.avif", QSize(40, 30)},
                                         {"tall.avif", QSize(17, 100)}};
        for (auto it = sizes.begin(); it != sizes.end(); ++it) {
            // Bytes 4 to 11 of the file must read "ftyp" and then the "avif" brand, so the outputs
            // really are AVIF and not renamed other data.
            QCOMPARE(readAll(out + it.key()).mid(4, 8), QByteArray("ftypavif"));
            QCOMPARE(pictureSize(out + it.key()), it.value());
        }
    }

    // --keep-tree keeps each given folder and its sub-folders below --out;
    // a file given by itself goes straight into --out.
    void keepTree()
    {
        // Pics holds a.png and deep/er/c.bmp; single.png stands alone beside it.
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/Pics/a.png"), "PNG");
        writeImage(dir.path() + QStringLiteral("/Pics/deep/er/c.bmp"), "BMP");
        writeImage(dir.path() + QStringLiteral("/single.png"), "PNG");
        const Run r =
            run({"--convert", "gif", "--keep-tree", "--out", "result", "Pics", "single.png"}, dir.path());
        COMPARE_EXIT(r, 0);
        // The given folder's name "Pics" and its sub-folders are kept under result, while
        // single.gif sits at the top.
        QCOMPARE(filesBelow(dir.path() + QStringLiteral("/result")),
                 (QStringList{"Pics/a.gif", "Pics/deep/er/c.gif", "single.gif"}));
    }

    // Given paths that name nothing or no image fail; an empty folder is
    // only noted; the image beside them is converted next to its source.
    void pathsThatAddNothing()
    {
        // ok.png is a real image, readme.txt is text and empty is a folder with nothing in it;
        // missing.jpg names nothing at all.
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/ok.png"), "PNG");
        writeFile(dir.path() + QStringLiteral("/readme.txt"), "text");
        QDir().mkpath(dir.path() + QStringLiteral("/empty"));
        // No --out, so outputs go beside their sources. ok.png's PNG output would take its own
        // name, so it becomes "ok (1).png".
        const Run r = run({"--convert", "png", "missing.jpg", "readme.txt", "empty", "ok.png"}, dir.path());
        // Exit 1 because two given paths failed.
        COMPARE_EXIT(r, 1);
        // Each path that added nothing is named as given, relative, with its reason.
        QVERIFY2(r.out.contains("missing.jpg: not found\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("readme.txt: not a supported image\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("empty: no images found\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains(dir.path() + "/ok.png -> " + dir.path() + "/ok (1).png\n"),
                 qPrintable(r.out));
        // The paths that added nothing count in the total: the counts add up.
        QVERIFY2(withoutSizes(r.out).endsWith("1 of 3 files converted, 2 failed.\n"), qPrintable(r.out));
    }

    // Names with pattern characters, a leading minus (after "--") and
    // non-ASCII letters are converted under their own names.
    void hostileNames()
    {
        // Names with brackets, a percent sign, spaces and " -a", one with a leading minus, and one
        // with Hangul and an accented letter.
        QTemporaryDir dir;
        const QStringList names{QStringLiteral("[x] 50% -a.png"), QStringLiteral("-lead.png"),
                                QStringLiteral("사진 ü.png")};
        // outputs[i] is the expected output for names[i]. Only "-lead" gets "(1)", because a decoy
        // already holds "-lead.gif".
        const QStringList outputs{QStringLiteral("[x] 50% -a.gif"), QStringLiteral("-lead (1).gif"),
                                  QStringLiteral("사진 ü.gif")};
        for (const QString &name : names)
            writeImage(dir.path() + QLatin1Char('/') + name, "PNG");
        writeFile(dir.path() + QStringLiteral("/-lead.gif"), "decoy");
        // "--" before the names keeps "-lead.png" from being read as an option.
        QStringList arguments{"--convert", "gif", "--"};
        arguments << names;
        const Run r = run(arguments, dir.path());
        COMPARE_EXIT(r, 0);
        for (int i = 0; i < names.size(); ++i) {
            const QString output = dir.path() + QLatin1Char('/') + outputs[i];
            QVERIFY2(r.out.contains(dir.path() + QLatin1Char('/') + names[i] + " -> " + output + "\n"),
                     qPrintable(r.out));
            // Each output must decode as a picture 40 pixels wide.
            QCOMPARE(QImage(output).width(), 40);
        }
        // The decoy keeps its bytes.
        QCOMPARE(readAll(dir.path() + QStringLiteral("/-lead.gif")), QByteArray("decoy"));
    }

    void usageErrors_data()
    {
        // In each row, the arguments use "@" for the test's image path, and message is text
        // expected on standard error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // BMP is refused as an output format, although BMP sources are read in other tests.
        QTest::newRow("unknown format") << QStringList{"--convert", "BMP", "@"} << "unknown format 'BMP'";
        QTest::newRow("keep-tree without out") << QStringList{"--convert", "PNG", "--keep-tree", "@"}
                                               << "--keep-tree needs --out.";
        QTest::newRow("no format") << QStringList{"--convert"} << "Missing value after '--convert'";
        QTest::newRow("no --convert") << QStringList{"--width", "100", "@"} << "--convert FORMAT is missing";
        QTest::newRow("width 0") << QStringList{"--convert", "PNG", "--width", "0", "@"} << "--width";
        QTest::newRow("width text") << QStringList{"--convert", "PNG", "--width", "12px", "@"} << "--width";
        QTest::newRow("quality 30") << QStringList{"--convert", "JPG", "--quality", "30", "@"} << "--quality";
        QTest::newRow("workers -1") << QStringList{"--convert", "JPG", "--workers", "-1", "@"} << "--workers";
        QTest::newRow("both metadata")
            << QStringList{"--convert", "JPG", "--keep-metadata", "--strip-metadata", "@"}
            << "exclude each other";
        QTest::newRow("no paths") << QStringList{"--convert", "PNG"} << "no files or folders";
        QTest::newRow("unknown option") << QStringList{"--convert", "PNG", "--colour", "@"} << "colour";
        // "@" as --out names the image itself, which is a file. "@/x" asks for a folder below that
        // file, and no folder can be made under /proc.
        QTest::newRow("out is a file")
            << QStringList{"--convert", "PNG", "--out", "@", "@"} << "output folder '@': it is a file.";
        QTest::newRow("out below a file")
            << QStringList{"--convert", "PNG", "--out", "@/x", "@"} << "output folder '@/x': '@' is a file.";
        QTest::newRow("out where no folder can be made")
            << QStringList{"--convert", "PNG", "--out", "/proc/zarvelo-x", "@"}
            << "output folder '/proc/zarvelo-x': no such file or directory.";
        // "0/3" and "4/3" fall outside shard numbers 1 to 3, and "1of3" lacks the slash.
        QTest::newRow("shard 0/3") << QStringList{"--convert", "PNG", "--shard", "0/3", "@"} << "--shard";
        QTest::newRow("shard 4/3") << QStringList{"--convert", "PNG", "--shard", "4/3", "@"} << "--shard";
        QTest::newRow("shard text") << QStringList{"--convert", "PNG", "--shard", "1of3", "@"} << "--shard";
        QTest::newRow("two resize modes")
            << QStringList{"--convert", "PNG", "--width", "100", "--long-edge", "100", "@"}
            << "--width and --long-edge exclude each other";
        QTest::newRow("fit without a height")
            << QStringList{"--convert", "PNG", "--fit", "100", "@"} << "--fit needs WxH";
        QTest::newRow("percent 0") << QStringList{"--convert", "PNG", "--percent", "0", "@"} << "--percent";
        QTest::newRow("shrink only alone")
            << QStringList{"--convert", "PNG", "--shrink-only", "@"} << "--shrink-only needs";
        QTest::newRow("existing unknown") << QStringList{"--convert", "PNG", "--existing", "replace", "@"}
                                          << "--existing needs rename, skip or overwrite.";
    }

    // Exit 2, a message on standard error, and nothing written.
    void usageErrors()
    {
        // "@" is replaced in each argument and in the message by the real image path, which is
        // known only once the temporary folder exists.
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString image = dir.path() + QStringLiteral("/a.png");
        writeImage(image, "PNG");
        for (QString &argument : arguments)
            argument.replace(QLatin1String("@"), image);
        message.replace(QLatin1String("@"), image);
        // The run happens in dir, so anything written beside the image would show in the listing
        // checked below.
        const Run r = run(arguments, dir.path());
        COMPARE_EXIT(r, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // Nothing may go to standard output, and afterwards the folder must hold only a.png.
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
        QCOMPARE(filesBelow(dir.path()), QStringList{"a.png"});
    }

    // Unknown options and arguments are usage errors, also without --convert
    // and with no display and no platform chosen: never an abort.
    void unknownOptionsWithoutDisplay_data()
    {
        // In each row: the arguments and the message expected on standard error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("-v") << QStringList{"-v"} << "Unknown option 'v'";
        QTest::newRow("-x and a path") << QStringList{"-x", "a.png"} << "Unknown option 'x'";
        QTest::newRow("--colour=red") << QStringList{"--colour=red", "a.png"} << "Unknown option 'colour'";
        // Known options given without --convert are still a usage error, which names the missing
        // --convert.
        QTest::newRow("--json alone") << QStringList{"--json", "a.png"} << "--convert FORMAT is missing";
        QTest::newRow("--shard alone") << QStringList{"--shard", "1/2"} << "--convert FORMAT is missing";
    }

    void unknownOptionsWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/a.png"), "PNG");
        // noPlatform is true, so QT_QPA_PLATFORM is removed. A program that then loaded a GUI
        // platform would abort, and run() would report -2 instead of 2.
        const Run r =
            run(arguments, dir.path(), testutil::binFolder() + testutil::exeName("zarvelo"), QString(), true);
        COMPARE_EXIT(r, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(filesBelow(dir.path()), QStringList{"a.png"});
    }

    // --json: every line is an object, one per source, and says what the
    // human lines say; a name with a newline comes back as it is, while the
    // human line shows it as "\n" and stays one line.
    void jsonMatchesHumanLines()
    {
        // src holds a picture with an odd name, a JPEG, a broken PNG and a two-page PDF;
        // missing.png is given as well and names nothing.
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/in");
        // A newline and " -> " in a name; Windows names hold neither.
        const QString oddStem = testutil::executableSuffix().isEmpty() ? QStringLiteral("two\nlines -> x")
                                                                       : QStringLiteral("two lines - x");
        // A non-empty executable suffix selects a stem with no newline and no " -> ". The human
        // line shows a newline as a backslash followed by "n", while JSON keeps the raw character.
        const QString shownStem = QString(oddStem).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        const QString odd = src + QLatin1Char('/') + oddStem + QStringLiteral(".png");
        writeImage(odd, "PNG");
        writeImage(src + QStringLiteral("/b.jpg"), "JPG");
        writeFile(src + QStringLiteral("/broken.png"),
                  QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(64, 'x'));
        writePdf(src + QStringLiteral("/doc.pdf"), 2);
        // Both runs use two workers, so lines may arrive in any order and are matched by content,
        // never by position.
        const QStringList common{"--convert", "gif", "--workers", "2"};

        // The human run writes into h, the JSON run below into j, so the two leave separate
        // outputs.
        const Run human =
            run(common + QStringList{"--out", dir.path() + "/h", src, "missing.png"}, dir.path());
        COMPARE_EXIT(human, 1);
        // The PDF's page lines are removed first, each exactly once; the lines left are then
        // looked up as a set.
        QStringList lines = human.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each page of the document as it was written, before its row's line.
        const QString pdf = src + QStringLiteral("/doc.pdf");
        for (int page = 1; page <= 2; ++page)
            QVERIFY2(lines.removeOne(pdf + QStringLiteral(": page %1 of 2 -> ").arg(page) + dir.path() +
                                     QStringLiteral("/h/doc-00%1.gif").arg(page)),
                     qPrintable(human.out));
        // Five sources, namely the odd name, b.jpg, broken.png, doc.pdf and missing.png, plus the
        // summary.
        QCOMPARE(lines.size(), 6); // five sources and the summary
        QVERIFY2(lines.contains(src + "/" + shownStem + ".png -> " + dir.path() + "/h/" + shownStem + ".gif"),
                 qPrintable(human.out));
        // Three converted (the odd picture, b.jpg and doc.pdf) and two failed (broken.png and
        // missing.png).
        QCOMPARE(withoutSizes(lines.last()), QStringLiteral("3 of 5 files converted, 2 failed."));

        const Run json =
            run(common + QStringList{"--json", "--out", dir.path() + "/j", src, "missing.png"}, dir.path());
        COMPARE_EXIT(json, 1);
        QVERIFY2(json.err.isEmpty(), qPrintable(json.err)); // no progress line when not on a terminal
        const QList<QJsonObject> objects = jsonLines(json.out);
        // Objects are keyed by their "source" field; five distinct keys show that each source is
        // reported exactly once.
        QCOMPARE(objects.size(), 6);
        QMap<QString, QJsonObject> bySource;
        for (qsizetype i = 0; i < objects.size() - 1; ++i)
            bySource.insert(objects[i]["source"].toString(), objects[i]);
        QCOMPARE(bySource.size(), 5);
        for (auto it = bySource.cbegin(); it != bySource.cend(); ++it) {
            const QJsonObject &o = it.value();
            QStringList outputs;
            for (const QJsonValue &output : o["outputs"].toArray()) {
                outputs.append(output.toString());
                QVERIFY2(QFileInfo::exists(output.toString()), qPrintable(output.toString()));
            }
            // "pages" must equal the number of outputs: two for the PDF and one for a picture.
            QCOMPARE(o["pages"].toInt(), outputs.size());
            // The same line, from the JSON fields, in the other run's folder.
            QString source = it.key();
            source.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            // The human line is rebuilt from the JSON fields. A converted source gives its path, "
            // -> " and its outputs joined by ", ", with "/j/" swapped for "/h/". A failed source
            // gives its path, ": " and the reason. Newlines are escaped as in the human output.
            const QString line =
                o["status"].toString() == QLatin1String("converted")
                    ? source + " -> " + outputs.join(", ").replace("/j/", "/h/").replace("\n", "\\n")
                    : source + ": " + o["reason"].toString();
            QVERIFY2(lines.contains(line), qPrintable(line + "\n" + human.out));
        }
        // In JSON the output name keeps its raw newline.
        QCOMPARE(bySource[odd]["outputs"].toArray(), QJsonArray{dir.path() + "/j/" + oddStem + ".gif"});
        QCOMPARE(bySource[src + "/doc.pdf"]["pages"].toInt(), 2);
        // missing.png keeps the relative form it was given in, so it is looked up by that key.
        QCOMPARE(bySource["missing.png"]["status"].toString(), QStringLiteral("failed"));
        // The summary is the last object, flagged by "summary", and its counts add up: 3 converted
        // and 2 failed out of 5.
        const QJsonObject summary = objects.last();
        QVERIFY(summary["summary"].toBool());
        QCOMPARE(summary["total"].toInt(), 5);
        QCOMPARE(summary["converted"].toInt(), 3);
        QCOMPARE(summary["failed"].toInt(), 2);
        QCOMPARE(summary["cancelled"].toInt(), 0);
    }

    // A folder converted again with --existing: skip writes nothing and
    // reports each source as skipped, with the outputs that were there;
    // overwrite writes the same names again; the totals add up.
    void existingRerun()
    {
        // src holds a.png, a picture with a hostile name and a two-page PDF; every run below
        // writes into o.
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/src");
        // Windows names hold none of * ? ".
        const QString hostileName = testutil::executableSuffix().isEmpty() ? QStringLiteral("-[x] *?%\" ü")
                                                                          : QStringLiteral("-[x] %' ü");
        // The hostile stem starts with a minus and holds brackets, a percent sign and an accented
        // letter, plus wildcard characters and a double quote where the executable suffix is
        // empty.
        const QString hostile = src + QLatin1Char('/') + hostileName + QStringLiteral(".png");
        writeImage(src + QStringLiteral("/a.png"), "PNG");
        writeImage(hostile, "PNG");
        writePdf(src + QStringLiteral("/doc.pdf"), 2);
        const QStringList common{"--convert", "jpg", "--out", "o", "src"};
        const Run first = run(common, dir.path());
        COMPARE_EXIT(first, 0);
        // The first run's four outputs in sorted order: the hostile name first because a minus
        // sorts before letters, then a.jpg and the two PDF pages.
        const QStringList outputs{hostileName + ".jpg", "a.jpg", "doc-001.jpg", "doc-002.jpg"};
        QCOMPARE(filesBelow(dir.path() + "/o"), outputs);
        // Each output is overwritten with plain text, so a later run that writes it again shows in
        // its contents.
        for (const QString &name : outputs)
            writeFile(dir.path() + "/o/" + name, "earlier output");

        // --existing skip with --json gives three source objects, each skipped with reason "output
        // exists" and listing outputs that still hold the text placed above.
        const Run skipped = run(QStringList{"--existing", "skip", "--json"} + common, dir.path());
        COMPARE_EXIT(skipped, 0);
        const QList<QJsonObject> objects = jsonLines(skipped.out);
        QCOMPARE(objects.size(), 4);
        for (qsizetype i = 0; i < 3; ++i) {
            QCOMPARE(objects[i]["status"].toString(), QStringLiteral("skipped"));
            QCOMPARE(objects[i]["reason"].toString(), QStringLiteral("output exists"));
            for (const QJsonValue &output : objects[i]["outputs"].toArray())
                QCOMPARE(readAll(output.toString()), QByteArray("earlier output"));
        }
        const QJsonObject summary = objects.last();
        // total counts sources, not outputs, so the PDF's two pages count once.
        QCOMPARE(summary["total"].toInt(), 3);
        QCOMPARE(summary["skipped"].toInt(), 3);
        QCOMPARE(summary["converted"].toInt(), 0);
        QCOMPARE(summary["failed"].toInt() + summary["cancelled"].toInt(), 0);
        for (const QString &name : outputs)
            QCOMPARE(readAll(dir.path() + "/o/" + name), QByteArray("earlier output"));

        const Run human = run(QStringList{"--existing", "skip"} + common, dir.path());
        COMPARE_EXIT(human, 0);
        // The human form names the existing output followed by "(skipped: output exists)". The
        // summary is checked without withoutSizes, so it must carry no size part.
        QVERIFY2(human.out.contains(src + "/a.png -> " + dir.path() + "/o/a.jpg (skipped: output exists)\n"),
                 qPrintable(human.out));
        QVERIFY2(human.out.endsWith("0 of 3 files converted, 3 skipped (output exists).\n"),
                 qPrintable(human.out));

        // overwrite writes the same four names again, and each must decode as a picture, which the
        // placed text would not.
        const Run replaced = run(QStringList{"--existing", "overwrite"} + common, dir.path());
        COMPARE_EXIT(replaced, 0);
        QVERIFY2(withoutSizes(replaced.out).endsWith("3 of 3 files converted.\n"), qPrintable(replaced.out));
        QCOMPARE(filesBelow(dir.path() + "/o"), outputs);
        for (const QString &name : outputs)
            QVERIFY2(!QImage(dir.path() + "/o/" + name).isNull(), qPrintable(name));
        // The sources are still exactly the three made at the start.
        QCOMPARE(filesBelow(src), (QStringList{hostileName + ".png", "a.png", "doc.pdf"}));
    }

    // A folder of photos and a two-page TIFF converted three times: a run
    // never takes the earlier runs' outputs in. Beside the sources, rename
    // gives each source (each page) one more output per run, skip and
    // overwrite keep one; into --out the source folder stays as it was.
    void threeRuns_data()
    {
        // Each policy runs once with outputs beside the sources and once into --out.
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("intoFolder");
        for (const char *existing : {"rename", "skip", "overwrite"}) {
            QTest::newRow((QByteArray(existing) + " beside").constData()) << QString::fromLatin1(existing) << false;
            QTest::newRow((QByteArray(existing) + " --out").constData()) << QString::fromLatin1(existing) << true;
        }
    }

    void threeRuns()
    {
        QFETCH(QString, existing);
        QFETCH(bool, intoFolder);
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/photos");
        QStringList sources, stems;
        // Five JPEG sources, IMG_0001.jpg to IMG_0005.jpg, with their stems kept for the output
        // names.
        for (int i = 1; i <= 5; ++i) {
            stems << QStringLiteral("IMG_000%1").arg(i);
            sources << stems.last() + QStringLiteral(".jpg");
            writeImage(src + QLatin1Char('/') + sources.last(), "JPG");
        }
        QProcess magick;
        // Two 20 by 10 frames, one red and one blue, written as one two-page TIFF, so it yields
        // two outputs per run.
        magick.start(testutil::vendorTool(QStringLiteral("magick")),
                     {"-size", "20x10", "xc:red", "xc:blue", src + QStringLiteral("/doc.tif")});
        QVERIFY(magick.waitForFinished(60000) && magick.exitCode() == 0);
        sources << QStringLiteral("doc.tif");
        // Sorted as filesBelow sorts: capitals first, so doc.tif comes after the IMG files.
        sources.sort();
        // Seven output stems per run: five photos and two pages.
        stems << QStringLiteral("doc-001") << QStringLiteral("doc-002");

        QStringList arguments{"--convert", "webp", "--existing", existing, "photos"};
        if (intoFolder)
            arguments << "--out" << "out";
        QStringList outputs; // after the run
        // outputs is the expected list of output names after each run, built up run by run.
        for (int runs = 1; runs <= 3; ++runs) {
            // The last run is read by a person: the files left alone are named.
            const bool verbose = runs == 3;
            // Runs 1 and 2 print JSON; run 3 prints verbose human lines.
            const Run r = run(arguments + QStringList{verbose ? "--verbose" : "--json"}, dir.path());
            COMPARE_EXIT(r, 0);
            const bool renamed = existing == QLatin1String("rename");
            // The first run writes every stem plain. With rename each later run adds one more set,
            // " (1)" on run 2 and " (2)" on run 3. skip and overwrite add no new names after the
            // first run.
            if (runs == 1 || renamed) {
                for (const QString &stem : std::as_const(stems))
                    outputs << stem + (runs == 1 ? QString() : QStringLiteral(" (%1)").arg(runs - 1)) + ".webp";
                outputs.sort();
            }
            // Beside the sources, every earlier output is met and left alone.
            const int found = intoFolder || runs == 1 ? 0 : renamed ? 7 * (runs - 1) : 7;
            // found is how many earlier outputs a run meets among its sources. It is none into
            // --out or on run 1. With rename it is 7 per earlier run, so 14 on run 3; otherwise it
            // is the same 7.
            if (intoFolder) {
                QCOMPARE(filesBelow(dir.path() + "/out"), outputs);
                QCOMPARE(filesBelow(src), sources);
            } else {
                QStringList all = sources + outputs;
                all.sort();
                QCOMPARE(filesBelow(src), all);
            }
            // skip converts nothing after the first run; rename and overwrite convert all six
            // sources every time.
            const int converted = existing == QLatin1String("skip") && runs > 1 ? 0 : 6;
            if (verbose) {
                // The verbose run names each output it met together with its source, for example
                // ".../doc-002.webp: output of .../doc.tif". It also adds to the summary a count
                // of files left alone.
                QVERIFY2(r.out.contains(QStringLiteral("%1 of 6 files converted").arg(converted)), qPrintable(r.out));
                QCOMPARE(r.out.contains(src + "/doc-002.webp: output of " + src + "/doc.tif\n"), found > 0);
                QCOMPARE(r.out.contains(src + "/IMG_0001.webp: output of " + src + "/IMG_0001.jpg\n"), found > 0);
                QCOMPARE(withoutSizes(r.out).contains(QStringLiteral(", %1 left alone (outputs of other sources).").arg(found)),
                         found > 0);
                continue;
            }
            const QList<QJsonObject> objects = jsonLines(r.out);
            // Seven objects: six sources and the summary. total stays 6, so outputs met in the
            // folder never count as sources.
            QCOMPARE(objects.size(), 7); // one per source, and the summary
            QCOMPARE(objects.last()["total"].toInt(), 6);
            QCOMPARE(objects.last()["converted"].toInt(), converted);
            QCOMPARE(objects.last()["outputs_found"].toInt(), found);
        }
    }

    void controlCharactersEscaped_data()
    {
        // In each row: the source's stem and how its line must show it.
        QTest::addColumn<QString>("stem"); // of the source's name
        QTest::addColumn<QString>("shown");
        // around(c) builds "a", then c, then "[1mb", so an escape character would form a terminal
        // sequence if it were shown raw.
        const auto around = [](char16_t c) {
            return QStringLiteral("a") + QChar(c) + QStringLiteral("[1mb");
        };
        QTest::newRow("carriage return and tab") << "a\rb\tc"
                                                 << "a\\rb\\tc";
        QTest::newRow("escape") << around(0x1b) << "a\\x1b[1mb";
        QTest::newRow("bell") << around(0x07) << "a\\x07[1mb";
        QTest::newRow("delete") << around(0x7f) << "a\\x7f[1mb";
        QTest::newRow("C1 control sequence introducer") << around(0x9b) << "a\\x9b[1mb";
        QTest::newRow("line separator") << around(0x2028) << "a\\u2028[1mb";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\\\b";
        QTest::newRow("no-break space and accents stay")
            << around(0xa0) + QStringLiteral("\u00e9") << around(0xa0) + QStringLiteral("\u00e9");
    }

    // A source's control characters (and backslashes) are written as
    // escapes in its line and its output's name: no name splits a line,
    // moves the cursor or rings the terminal's bell.
    void controlCharactersEscaped()
    {
        QFETCH(QString, stem);
        QFETCH(QString, shown);
        // Skips only rows holding a character below 0x20 or a backslash, and only when the
        // executable suffix is not empty.
        if (!testutil::executableSuffix().isEmpty() &&
            std::any_of(stem.cbegin(), stem.cend(), [](QChar c) { return c.unicode() < 0x20 || c == '\\'; }))
            QSKIP("Windows names hold no control character below 0x20 and no backslash");
        QTemporaryDir dir;
        writeImage(dir.path() + QLatin1Char('/') + stem + QStringLiteral(".png"), "PNG");
        // A relative --out is resolved in dir, so the outputs land in dir/out.
        const Run r = run({"--convert", "gif", "--out", "out", dir.path()}, dir.path());
        COMPARE_EXIT(r, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        // Splitting on "\n" gives the source's line, the summary and an empty part after the final
        // newline; a raw line break in a name would add more parts.
        QCOMPARE(lines.size(), 3); // the source's line, the summary and the end of the last line
        // The line shows the escaped form for both the source's name and the output's name.
        QCOMPARE(lines.first(), dir.path() + QLatin1Char('/') + shown + ".png -> " + dir.path() + "/out/" +
                                    shown + ".gif");
        // On disk the output's name holds the raw characters, not the escapes.
        QVERIFY(QFileInfo::exists(dir.path() + "/out/" + stem + ".gif"));
    }

    // On a terminal standard error shows "n/N" while the run goes on.
    void progressOnTerminal()
    {
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("no 'script' program to run the command line on a terminal");
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/a.png"), "PNG");
        writeImage(dir.path() + QStringLiteral("/b.png"), "PNG");
        const QString program = testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo"));
        // script runs the command on a terminal, and "2>&1" sends standard error, where the
        // progress goes, there too. One worker makes "1/2" appear between the two files.
        const Run r =
            run({"-qec", "'" + program + "' --convert gif --workers 1 a.png b.png 2>&1", "/dev/null"},
                dir.path(), script);
        COMPARE_EXIT(r, 0);
        // A carriage return and the erase-line sequence ESC [ K come before "1/2", so the counter
        // rewrites its line instead of adding lines.
        QVERIFY2(r.out.contains("\r\x1b[K1/2"), qPrintable(r.out));
        QVERIFY2(withoutSizes(r.out).contains("2 of 2 files converted."), qPrintable(r.out));
    }

    // --keep-dates gives every output its source's time, each page of a PDF
    // too; without it the outputs are new.
    void keepDates()
    {
        QTemporaryDir dir;
        // Two distinct past times, one for the picture and one for the PDF.
        const QDateTime photoTime(QDate(2001, 2, 3), QTime(4, 5, 6));
        const QDateTime pdfTime(QDate(2010, 7, 8), QTime(9, 10, 11));
        writeImage(dir.path() + QStringLiteral("/photo.png"), "PNG");
        writePdf(dir.path() + QStringLiteral("/doc.pdf"), 3);
        setModified(dir.path() + QStringLiteral("/photo.png"), photoTime);
        setModified(dir.path() + QStringLiteral("/doc.pdf"), pdfTime);

        const Run keeping =
            run({"--convert", "jpg", "--keep-dates", "--out", "kept", "photo.png", "doc.pdf"}, dir.path());
        COMPARE_EXIT(keeping, 0);
        const QString kept = dir.path() + QStringLiteral("/kept/");
        QCOMPARE(filesBelow(dir.path() + "/kept"),
                 (QStringList{"doc-001.jpg", "doc-002.jpg", "doc-003.jpg", "photo.jpg"}));
        // The output carries exactly its source's modification time.
        QCOMPARE(QFileInfo(kept + "photo.jpg").lastModified(), photoTime);
        // All three PDF pages carry the PDF's time.
        for (const char *page : {"doc-001.jpg", "doc-002.jpg", "doc-003.jpg"})
            QCOMPARE(QFileInfo(kept + page).lastModified(), pdfTime);

        const Run plain = run({"--convert", "jpg", "--out", "new", "photo.png"}, dir.path());
        COMPARE_EXIT(plain, 0);
        // Without --keep-dates the output is newer than a day ago, far from the source's time in
        // 2001.
        QVERIFY(QFileInfo(dir.path() + "/new/photo.jpg").lastModified() >
                QDateTime::currentDateTime().addDays(-1));
    }

    // Three shards run by GNU parallel give together the outputs of one run,
    // under the same names, each source converted once; sources that compete
    // for a name ("a.png", "a.jpg", "a (1).gif", "a-001.png" beside "a.pdf")
    // share a shard.
    void shardsWithParallel()
    {
        // parallel is looked up on PATH, and the test skips without it.
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel is not installed (scripts/setup installs it)");
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/src");
        // Twelve pictures. The format follows the suffix for .jpg and .bmp; every other name,
        // A.tif included, holds PNG data.
        for (const QString name : {"a.png", "a (1).bmp", "a-001.png", "A.tif", "sub/a.png", "sub/c d.png",
                                   "x/[y] 50%.png", "m/n/o.jpg", "p1.png", "p2.png", "p3.png", "p4.png"})
            writeImage(src + QLatin1Char('/') + name, name.endsWith("jpg")   ? "JPG"
                                                      : name.endsWith("bmp") ? "BMP"
                                                                             : "PNG");
        // a.jpg competes with a.png and "a (1).bmp" for output names, and the PDF's pages compete
        // with "a-001.png".
        writeImage(src + QStringLiteral("/a.jpg"), "JPG");
        writePdf(src + QStringLiteral("/a.pdf"), 2);
        // notes.txt is no image and is passed over inside the folder.
        writeFile(src + QStringLiteral("/notes.txt"), "text");
        const QString program = testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo"));

        // A path that names nothing fails in one shard only.
        const Run single =
            run({"--convert", "png", "--json", "--out", "single", "src", "src/missing.png"}, dir.path());
        // The single unsharded run, into "single", gives the reference outputs and source list; it
        // exits 1 because of missing.png.
        COMPARE_EXIT(single, 1);
        // parallel starts three jobs at once and replaces "{}" by 1, 2 and 3, so the shards are
        // "--shard 1/3" to "3/3". --line-buffer keeps each job's JSON lines whole when the outputs
        // interleave.
        const Run shards =
            run({"--jobs", "3", "--line-buffer", program, "--convert", "png", "--json", "--out", "sharded",
                 "--shard", "{}/3", "src", "src/missing.png", ":::", "1", "2", "3"},
                dir.path(), parallel);
        // parallel's exit status is the number of jobs that failed, so 1 means only one shard met
        // missing.png.
        COMPARE_EXIT(shards, 1); // the number of shards that failed

        // Together the three shards must leave the same file names as the single run.
        QCOMPARE(filesBelow(dir.path() + "/sharded"), filesBelow(dir.path() + "/single"));
        QStringList singleSources, shardSources;
        int summaries = 0, total = 0, failed = 0;
        for (const QJsonObject &o : jsonLines(single.out)) {
            if (!o["summary"].toBool())
                singleSources.append(o["source"].toString());
        }
        for (const QJsonObject &o : jsonLines(shards.out)) {
            if (o["summary"].toBool()) {
                ++summaries;
                total += o["total"].toInt();
                failed += o["failed"].toInt();
                // Each summary names its shard, ending in "/3".
                QVERIFY(o["shard"].toString().endsWith("/3"));
            } else {
                shardSources.append(o["source"].toString());
            }
        }
        QCOMPARE(summaries, 3);
        // Fifteen sources: the twelve pictures, a.jpg, a.pdf and missing.png, with notes.txt not
        // among them.
        QCOMPARE(singleSources.size(), 15);
        QVERIFY(singleSources.contains(QStringLiteral("src/missing.png")));
        // The shard totals add up to fifteen with one failure, so each source was counted in
        // exactly one shard.
        QCOMPARE(total, 15);
        QCOMPARE(failed, 1);
        singleSources.sort();
        shardSources.sort();
        QCOMPARE(shardSources, singleSources); // each source once, none left out
    }
    // Outputs never become inputs: with --out inside the given folder, each
    // of three runs converts the two sources, and keep-tree never nests.
    void outputInsideSource_data()
    {
        QTest::addColumn<bool>("keepTree");
        QTest::addColumn<QStringList>("outputs");
        QTest::newRow("flat") << false << QStringList{"a (1).gif", "a (2).gif", "a.gif",
                                                      "b (1).gif", "b (2).gif", "b.gif"};
        // With --keep-tree the given folder's name "src" is kept below out, and sub stays a
        // sub-folder.
        QTest::newRow("keep tree") << true
                                   << QStringList{"src/a (1).gif",     "src/a (2).gif",     "src/a.gif",
                                                  "src/sub/b (1).gif", "src/sub/b (2).gif", "src/sub/b.gif"};
    }

    void outputInsideSource()
    {
        QFETCH(bool, keepTree);
        QFETCH(QStringList, outputs);
        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/src/a.png"), "PNG");
        writeImage(dir.path() + QStringLiteral("/src/sub/b.png"), "PNG");
        QStringList arguments{"--convert", "gif", "--out", "src/out", "src"};
        // --keep-tree goes in at index 2, after "--convert" and "gif".
        if (keepTree)
            arguments.insert(2, QStringLiteral("--keep-tree"));
        // Three runs into src/out, which lies inside the given src. Each run must report exactly
        // two files converted, so earlier outputs below src/out are never taken as sources, and
        // the names gain "(1)" and "(2)".
        for (int i = 0; i < 3; ++i) {
            const Run r = run(arguments, dir.path());
            COMPARE_EXIT(r, 0);
            QVERIFY2(withoutSizes(r.out).endsWith(QStringLiteral("2 of 2 files converted.\n")), qPrintable(r.out));
        }
        // With the tree kept, the outputs sit under "src/" and never under a nested
        // "src/out/src/".
        QCOMPARE(filesBelow(dir.path() + QStringLiteral("/src/out")), outputs);
    }

    // A folder is walked in natural name order whatever order its entries
    // were made in; with one worker that order is the order of the lines and
    // decides which of the colliding stems keeps the plain name.
    void naturalOrderDecidesCollisions()
    {
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/src/");
        // The files are made out of name order, so any order the lines follow comes from the
        // program's sorting.
        writeImage(src + "rose.png", "PNG");
        writeImage(src + "img10.png", "PNG");
        writeImage(src + "rose.bmp", "BMP");
        writeImage(src + "Img_03.png", "PNG");
        writeImage(src + "img2.png", "PNG");
        writeImage(src + "IMG_1.png", "PNG");
        writeImage(src + "rose.jpg", "JPG");
        const QString out = dir.path() + QStringLiteral("/out/");

        // One worker makes the order of the lines the order of the walk.
        const Run r = run({"--convert", "webp", "--workers", "1", "--out", out, src});
        COMPARE_EXIT(r, 0);
        QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The summary is taken off, leaving only the per-file lines.
        QCOMPARE(withoutSizes(lines.takeLast()), QStringLiteral("7 of 7 files converted."));
        // Natural order ignores case and compares runs of digits as numbers. So img2 comes before
        // img10, both come before IMG_1 because a digit sorts before "_", and IMG_1 comes before
        // Img_03 because 1 is less than 3. Among the roses, bmp comes before jpg and png, so
        // rose.bmp keeps "rose.webp" and the others take "(1)" and "(2)".
        const QStringList expected{
            src + "img2.png -> " + out + "img2.webp",     src + "img10.png -> " + out + "img10.webp",
            src + "IMG_1.png -> " + out + "IMG_1.webp",   src + "Img_03.png -> " + out + "Img_03.webp",
            src + "rose.bmp -> " + out + "rose.webp",     src + "rose.jpg -> " + out + "rose (1).webp",
            src + "rose.png -> " + out + "rose (2).webp",
        };
        QCOMPARE(lines, expected);
    }

#ifdef Q_OS_UNIX
    // Standard output closed by its reader (| head -n 1): the run stops as
    // on Ctrl+C, with status 1 instead of dying of SIGPIPE, and leaves whole
    // outputs only, no partial file and no scratch folder.
    void closedOutputStopsTheRun()
    {
        QTemporaryDir dir;
        const QString src = dir.path() + QStringLiteral("/src/");
        // Twelve JPEGs 600 pixels wide, enough work that the run is still going when head closes
        // the pipe.
        for (int i = 1; i <= 12; ++i)
            writeImage(src + QStringLiteral("p%1.jpg").arg(i), "JPG", 600);
        const QString out = dir.path() + QStringLiteral("/out");
        // The run's cache folder is set to this path, so a scratch folder left behind can be found
        // below it.
        const QString cache = dir.path() + QStringLiteral("/cache");
        const QString program = testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo"));
        // The program's status is the pipeline's first, 141 had it died of SIGPIPE.
        const QString script =
            QStringLiteral("XDG_CACHE_HOME=\"$1\" \"$0\" --convert png --workers 1 --out \"$2\" "
                           "\"$3\" | head -n 1; exit ${PIPESTATUS[0]}");
        QElapsedTimer clock;
        clock.start();
        // bash -c passes the next arguments as $0 to $3: program, cache, out and src. PIPESTATUS,
        // a bash feature, gives the program's status and not head's. 141 is 128 plus 13, the
        // signal number of SIGPIPE.
        const Run r = run({"-c", script, program, cache, out, src}, QString(), QStringLiteral("/bin/bash"));
        COMPARE_EXIT(r, 1);
        // A run that ignored the closed pipe would go on converting all twelve files; 60 s is the
        // bound.
        QVERIFY2(clock.elapsed() < 60000, "the run went on long after its output was closed");
        // head passed on exactly one line, the first file's.
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.out.startsWith(src + "p1.jpg -> " + out + "/p1.png"), qPrintable(r.out));

        // It stopped early: far fewer than the twelve sources were converted.
        const QStringList outputs = filesBelow(out);
        // At least one output but fewer than twelve: the run did stop early.
        QVERIFY2(!outputs.isEmpty() && outputs.size() < 12, qPrintable(outputs.join(", ")));
        for (const QString &name : outputs) {
            // Every output is a PNG whose name does not start with a dot, and it decodes at the
            // full 600-pixel width.
            QVERIFY2(name.endsWith(QStringLiteral(".png")) && !name.startsWith(QLatin1Char('.')),
                     qPrintable(name));
            QCOMPARE(QImage(out + QLatin1Char('/') + name).width(), 600);
        }
        // Anything matching the scratch pattern, at any depth below cache, fails the test and is
        // named in the message.
        QDirIterator scratch(cache, {QStringLiteral("zarvelo-*")}, QDir::AllEntries | QDir::Hidden,
                             QDirIterator::Subdirectories);
        QVERIFY2(!scratch.hasNext(), qPrintable(scratch.hasNext() ? scratch.next() : QString()));
    }
#endif

#ifdef Q_OS_UNIX
    // --watch: what is there is converted, then a file copied in slowly (it
    // grows for a while, in a new sub-folder) and one renamed in, each once
    // and only whole; the outputs written beside the sources are never taken
    // in, and below --out the tree is kept for new files too. An idle watch
    // takes no processor time; Ctrl+C ends it cleanly.
    void watch_data()
    {
        // Rows: outputs beside the watched folder, or into --out with --keep-tree.
        QTest::addColumn<bool>("beside");
        QTest::newRow("outputs beside the sources") << true;
        QTest::newRow("into --out, tree kept") << false;
    }

    void watch()
    {
        QFETCH(bool, beside);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        // When beside, out is src itself. outputs is the prefix under out where the outputs land:
        // "src/" when the tree is kept below --out, since the watched folder's name is kept.
        const QString out = beside ? src : dir.filePath(QStringLiteral("out"));
        const QString outputs = beside ? QString() : QStringLiteral("src/");
        // A 300-pixel old.png is there before the watch starts and must be converted first.
        writeImage(src + QStringLiteral("/old.png"), "PNG", 300);
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QProcess process;
        QProcessEnvironment env = environment();
        // The cache goes to its own folder so scratch leftovers can be checked at the end.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        process.setProcessEnvironment(env);
        // --json gives one line per event, which waitFor below reads while the process keeps
        // running.
        process.start(testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")),
                      QStringList{"--convert", "jpg", "--json", "--watch", src} +
                          (beside ? QStringList() : QStringList{"--out", out, "--keep-tree"}));
        QVERIFY(process.waitForStarted());
        QByteArray printed;
        // Waits for a JSON line with source and status.
        const auto waitFor = [&](const QString &source, const QString &status, int timeoutMs) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < timeoutMs) {
                for (const QJsonObject &object : jsonLines(QString::fromUtf8(printed)))
                    if (object.value(QStringLiteral("source")).toString() == source &&
                        object.value(QStringLiteral("status")).toString() == status)
                        return true;
                process.waitForReadyRead(100);
                printed += process.readAllStandardOutput();
            }
            return false;
        };
        // The file that was there at the start is converted before anything else happens.
        QVERIFY(waitFor(src + QStringLiteral("/old.png"), QStringLiteral("converted"), 60000));

        // Copied in slowly: four parts, 300 ms apart.
        QImage big(1200, 800, QImage::Format_RGB32);
        // A noisy 1200 by 800 picture gives a PNG large enough to be written in four parts.
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb((x * 7 + y) % 256, (x + y * 3) % 256, (x ^ y) % 256));
        // Saved outside the watched folder. Its bytes are written slowly into src/sub, and the
        // saved file itself is later renamed in whole.
        const QString staged = dir.filePath(QStringLiteral("staged.png"));
        QVERIFY(big.save(staged, "PNG"));
        const QByteArray bytes = readAll(staged);
        QDir().mkpath(src + QStringLiteral("/sub"));
        {
            QFile slow(src + QStringLiteral("/sub/slow.png"));
            QVERIFY(slow.open(QIODevice::WriteOnly));
            // part is the size divided by four, rounded up. For 1001 bytes it is 251, written at
            // 0, 251, 502 and 753, with a last part of 248.
            const qsizetype part = (bytes.size() + 3) / 4;
            for (qsizetype at = 0; at < bytes.size(); at += part) {
                if (at > 0)
                    QThread::msleep(300);
                QCOMPARE(slow.write(bytes.mid(at, part)), std::min(part, bytes.size() - at));
                // Each part is flushed so the file visibly grows on disk during the 300 ms pauses
                // between parts.
                QVERIFY(slow.flush());
            }
        }
        // Measures the time from the last write to the conversion, for the log line only.
        QElapsedTimer sinceWritten;
        sinceWritten.start();
        // A rename into the folder, so this file appears whole at once.
        QVERIFY(QFile::rename(staged, src + QStringLiteral("/moved.png")));
        // The slowly written file must be converted, and only once it is complete.
        QVERIFY(waitFor(src + QStringLiteral("/sub/slow.png"), QStringLiteral("converted"), 30000));
        qInfo("a file copied in was converted %lld ms after its last write", sinceWritten.elapsed());
        QVERIFY(waitFor(src + QStringLiteral("/moved.png"), QStringLiteral("converted"), 30000));
        // Written again in place: taken again, and (outputs that exist are
        // skipped by default) its output is left as it is.
        const QByteArray oldOutput = readAll(out + QLatin1Char('/') + outputs + QStringLiteral("old.jpg"));
        // old.png is written again, now 200 pixels wide. Its output exists, so the watch reports
        // it skipped and the output's bytes stay the same.
        writeImage(src + QStringLiteral("/old.png"), "PNG", 200);
        QVERIFY(waitFor(src + QStringLiteral("/old.png"), QStringLiteral("skipped"), 30000));
        QCOMPARE(readAll(out + QLatin1Char('/') + outputs + QStringLiteral("old.jpg")), oldOutput);
        // slow.png's output has the full 1200 by 800 size, so it was made from the whole file and
        // not from a part.
        QCOMPARE(QImage(out + QLatin1Char('/') + outputs + QStringLiteral("sub/slow.jpg")).size(), big.size());

        // Idle (its outputs appeared and were let be): no processor time.
        QThread::msleep(2500);
        // Reads /proc/<pid>/stat. The process name sits in parentheses and may hold spaces, so the
        // fields are split after the last ")". The first field there is the state, the third
        // overall, so indices 11 and 12 are the 14th and 15th fields: user and system time in
        // clock ticks. Returns -1 when the file cannot be opened.
        const auto cpuTicks = [&process] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return -1LL;
            const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
            return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime + stime
        };
        const qint64 before = cpuTicks();
        QThread::msleep(3000);
        const qint64 used = cpuTicks() - before;
        // At most 2 ticks over 3 s of waiting while idle.
        QVERIFY2(before >= 0 && used <= 2, qPrintable(QStringLiteral("%1 ticks in 3 s").arg(used)));

        ::kill(pid_t(process.processId()), SIGINT);
        // The process got SIGINT, as Ctrl+C sends, and the watch must end with a normal exit and
        // code 0.
        QVERIFY(process.waitForFinished(30000));
        // Reads what was printed after the signal, the summary included.
        printed += process.readAllStandardOutput();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QList<QJsonObject> objects = jsonLines(QString::fromUtf8(printed));
        QStringList sources;
        for (const QJsonObject &object : objects)
            if (!object.contains(QStringLiteral("summary")))
                sources << QDir(src).relativeFilePath(object.value(QStringLiteral("source")).toString());
        // old.png's first object comes first. After sorting, old.png appears twice: once converted
        // and once skipped.
        QCOMPARE(sources.first(), QStringLiteral("old.png"));
        sources.sort();
        QCOMPARE(sources, (QStringList{"moved.png", "old.png", "old.png", "sub/slow.png"}));
        QCOMPARE(objects.last().value(QStringLiteral("converted")).toInt(), 3);
        QCOMPARE(objects.last().value(QStringLiteral("skipped")).toInt(), 1);
        // The three outputs. When beside, they appear in src's listing; otherwise they appear only
        // under out, with the tree kept.
        const QStringList written{outputs + "moved.jpg", outputs + "old.jpg", outputs + "sub/slow.jpg"};
        QStringList expected = QStringList{"moved.png", "old.png", "sub/slow.png"} + (beside ? written : QStringList());
        expected.sort();
        QCOMPARE(filesBelow(src), expected);
        if (!beside)
            QCOMPARE(filesBelow(out), written);
        QDirIterator scratch(cache, {QStringLiteral("zarvelo-*")}, QDir::AllEntries | QDir::Hidden,
                             QDirIterator::Subdirectories);
        // No scratch folder may be left below the run's cache after the interrupt.
        QVERIFY2(!scratch.hasNext(), qPrintable(scratch.hasNext() ? scratch.next() : QString()));
    }
#endif

    // A failed file is named by the user's path with its reason in plain
    // words; --verbose adds the engine's reason and the tools' text below it.
    void plainReasons()
    {
        QTemporaryDir dir;
        // whole.png is 400 pixels wide; cut.png below holds only its first half, and text.png
        // holds words under a .png name.
        writeImage(dir.path() + QStringLiteral("/whole.png"), "PNG", 400);
        const QByteArray png = readAll(dir.path() + QStringLiteral("/whole.png"));
        writeFile(dir.path() + QStringLiteral("/cut.png"), png.left(png.size() / 2));
        writeFile(dir.path() + QStringLiteral("/text.png"), "just some words, no picture\n");

        // No --out is given and both files fail, so the exit code is 1.
        const Run r = run({"--convert", "gif", "cut.png", "text.png"}, dir.path());
        COMPARE_EXIT(r, 1);
        // The failure is named by the path as given, made absolute, with the plain reason.
        QVERIFY2(r.out.contains(dir.path() + "/cut.png: the file is damaged or truncated\n"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(dir.path() + "/text.png: the file is not an image\n"), qPrintable(r.out));
        // Neither the scratch names nor the tools' words.
        QVERIFY2(!r.out.contains(QLatin1Char('`')) && !r.out.contains(QStringLiteral("image tool")),
                 qPrintable(r.out));

        // With --verbose the plain reason is followed by lines indented four spaces, the first
        // starting with "image tool".
        const Run verbose = run({"--convert", "gif", "--verbose", "cut.png"}, dir.path());
        COMPARE_EXIT(verbose, 1);
        QVERIFY2(
            verbose.out.contains(dir.path() + "/cut.png: the file is damaged or truncated\n    image tool"),
            qPrintable(verbose.out));
        // The Windows build's image tool prints its messages' tags.
        QVERIFY2(verbose.out.contains(QRegularExpression(QStringLiteral("\n    \\S+: (no images defined|NoImagesDefined)"))),
                 qPrintable(verbose.out));
    }

    // AVIF and HEIC pictures are listed by their signature, whatever their
    // name, and converted.
    void heifPictures()
    {
        QTemporaryDir dir;
        const QString tool = testutil::vendorTool(QStringLiteral("magick"));
        // The Windows build's image tool is made without the HEIF coder.
        QProcess formats;
        // Lists the tool's formats to see whether it can read AVIF.
        formats.start(tool, {QStringLiteral("-list"), QStringLiteral("format")});
        QVERIFY(formats.waitForFinished(60000));
        const QString list = QString::fromLocal8Bit(formats.readAllStandardOutput());
        // The regex needs "r" after the second column, reading only, since the outputs here are
        // PNG.
        if (!list.contains(QRegularExpression(QStringLiteral("\\bAVIF\\*? +\\S+ +r"))))
            QSKIP("this build's image tool reads no AVIF or HEIC");
        // "rose:" is the tool's built-in sample picture, written once as AVIF and once as HEIC.
        // The checks below expect outputs 70 pixels wide.
        for (const char *name : {"a.avif", "b.heic"})
            QCOMPARE(QProcess::execute(tool, {QStringLiteral("rose:"), dir.filePath(QLatin1String(name))}),
                     0);
        // c.bin is a copy of the AVIF under a name that says nothing of its type, yet it must
        // still be listed and converted.
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("a.avif")), dir.filePath(QStringLiteral("c.bin"))));
        // All three are given by name, with outputs going into out.
        const Run r = run({"--convert", "png", "--out", "out", "a.avif", "b.heic", "c.bin"}, dir.path());
        COMPARE_EXIT(r, 0);
        QVERIFY2(withoutSizes(r.out).endsWith(QStringLiteral("3 of 3 files converted.\n")), qPrintable(r.out));
        for (const char *name : {"a.png", "b.png", "c.png"})
            QCOMPARE(QImage(dir.filePath(QStringLiteral("out/") + QLatin1String(name))).width(), 70);
    }

#ifdef Q_OS_UNIX
    // A name that is not UTF-8, given or met in a folder, and a folder that
    // may not be read (not even entered, or entered but not listed) each
    // give a failed line with the reason, and exit 1.
    // Permission bits stop no root: then the program runs as "nobody".
    void intakeFailures()
    {
        // As root, permission bits do not stop reading, so the program must run as nobody through
        // setpriv; without either of them the test skips.
        const passwd *nobody = ::getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() == 0 && (!nobody || setpriv.isEmpty()))
            QSKIP("running as root, and no unprivileged user to run the program as");
        QTemporaryDir dir;
        // 0x7777 sets every read, write and execute flag of QFileDevice for owner, user, group and
        // other, so nobody may enter and write the temporary folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        writeImage(dir.path() + QStringLiteral("/pics/ok.png"), "PNG");
        writeImage(dir.path() + QStringLiteral("/pics/locked/in.png"), "PNG");
        writeImage(dir.path() + QStringLiteral("/pics/listless/in.png"), "PNG");
        // The names that are not valid UTF-8 are made from raw bytes with fopen; the byte 0xff
        // never appears in UTF-8.
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray png = readAll(dir.path() + QStringLiteral("/pics/ok.png"));
        for (const QByteArray &name : {root + "/caf\xe9.png", root + "/pics/\xff.png"}) {
            FILE *file = std::fopen(name.constData(), "wb");
            QVERIFY(file && std::fwrite(png.constData(), 1, size_t(png.size()), file) == size_t(png.size()));
            std::fclose(file);
        }
        // locked gets no permission at all, so it cannot be entered.
        QVERIFY(
            QFile::setPermissions(dir.path() + QStringLiteral("/pics/locked"), QFileDevice::Permissions()));
        // Mode 711: anyone may enter it, only its owner list it.
        QVERIFY(QFile::setPermissions(dir.path() + QStringLiteral("/pics/listless"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                          QFileDevice::ExeOther));

        QProcess process;
        QProcessEnvironment env = environment();
        // All three variables point to one home folder inside dir, which nobody may write to.
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            env.insert(QLatin1String(name), dir.path() + QStringLiteral("/home"));
        process.setProcessEnvironment(env);
        // sh -c takes the program as $0 and dir as $1. printf with octal 351 yields the same byte
        // as the "\xe9" written above, so that path reaches the program as raw bytes. exec makes
        // the program's exit code the shell's.
        QStringList arguments{
            QStringLiteral("-c"),
            QStringLiteral("exec \"$0\" --convert gif --out \"$1/out\" \"$1/$(printf 'caf\\351').png\" "
                           "\"$1/pics\""),
            testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")), dir.path()};
        QString program = QStringLiteral("/bin/sh");
        // As root, setpriv sets the real and effective user and group to nobody and clears the
        // extra groups before starting the shell.
        if (::geteuid() == 0) {
            arguments = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                    QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                    QStringLiteral("--clear-groups"), program} +
                        arguments;
            program = setpriv;
        }
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(120000));
        const QString out = testutil::unixLines(process.readAllStandardOutput());
        const QString err = testutil::unixLines(process.readAllStandardError());
        // locked gets its owner's permissions back and the raw-named files are removed by their
        // bytes, so the temporary folder can be deleted. This happens before the checks, which may
        // return early.
        QFile::setPermissions(dir.path() + QStringLiteral("/pics/locked"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QByteArray &name : {root + "/caf\xe9.png", root + "/pics/\xff.png"})
            std::remove(name.constData());

        QVERIFY2(process.exitCode() == 1, qPrintable(out + err));
        // Bytes that are not valid UTF-8 show as the replacement character in the printed path.
        const QString bad(QChar::ReplacementCharacter);
        const QString renameIt = QStringLiteral(": the name is not valid UTF-8; rename it\n");
        QVERIFY2(out.contains(dir.path() + "/caf" + bad + ".png" + renameIt), qPrintable(out));
        QVERIFY2(out.contains(dir.path() + "/pics/" + bad + ".png" + renameIt), qPrintable(out));
        // Both folders fail in the same words, whichever way they were locked.
        QVERIFY2(out.contains(dir.path() + "/pics/locked: the folder cannot be read\n"), qPrintable(out));
        QVERIFY2(out.contains(dir.path() + "/pics/listless: the folder cannot be read\n"), qPrintable(out));
        QVERIFY2(out.contains(dir.path() + "/pics/ok.png -> " + dir.path() + "/out/ok.gif\n"),
                 qPrintable(out));
        // Five items are counted: the two odd names, both unreadable folders and ok.png. Only
        // ok.png converts.
        QVERIFY2(withoutSizes(out).endsWith(QStringLiteral("1 of 5 files converted, 4 failed.\n")), qPrintable(out));
        // in.png inside the unreadable folders was never reached.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/out/in.gif")));
    }
#endif

    // Without vendor/ beside the program, the tools are the system's, found
    // on PATH; a "convert" that is not ImageMagick is passed over.
    void toolLookupOnPath()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("only the Unix build looks tools up on PATH; the Windows one ships them in vendor\\");
        // The temporary folder holds no vendor folder, so ExternalToolPath must search PATH.
        QTemporaryDir program; // no vendor folder
        SetProgramFolder(program.path());
        const QByteArray path = qgetenv("PATH");
        // fakeBin holds a "convert" that is not the expected tool and comes first on PATH, then a
        // relative entry, then the system folders.
        const QString fakeBin = QDir::cleanPath(testutil::binFolder() + QStringLiteral("../fakebin"));
        qputenv("PATH", QFile::encodeName(fakeBin + QStringLiteral(":relative:/usr/bin:/bin")));
        // The three lookups happen while PATH is changed. PATH and the program folder are restored
        // before any comparison, because a failing QCOMPARE returns at once.
        const QString imageTool = ExternalToolPath(ExternalTool::ImageTool);
        const QString encoder = ExternalToolPath(ExternalTool::JpegEncoder);
        const QString interpreter = ExternalToolPath(ExternalTool::Interpreter);
        qputenv("PATH", path);
        SetProgramFolder(QString());
        // The system's convert is found past the fake one.
        QCOMPARE(imageTool, QStringLiteral("/usr/bin/convert"));
        QCOMPARE(encoder, QStringLiteral("/usr/bin/cjpeg"));
        QCOMPARE(interpreter, QStringLiteral("/usr/bin/gs"));
        // The vendor folder beside the program comes first.
        QCOMPARE(ExternalToolPath(ExternalTool::ImageTool), testutil::vendorTool(QStringLiteral("magick")));
    }

    // Without vendor/ beside it the program takes the tools from PATH, and
    // a "convert" that is not ImageMagick is passed over.
    void toolsFromPath()
    {
        if (!testutil::executableSuffix().isEmpty())
            QSKIP("only the Unix build looks tools up on PATH; the Windows one ships them in vendor\\");
        QTemporaryDir program;
        // A copy of the program with no vendor folder beside it, so it has to take its tools from
        // PATH.
        const QString exe = program.path() + QLatin1Char('/') + testutil::exeName(QStringLiteral("zarvelo"));
        QVERIFY(QFile::copy(testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")), exe));
        QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner));
        const QString fakeBin = QDir::cleanPath(testutil::binFolder() + QStringLiteral("../fakebin"));
        // The fake convert must exist and be executable, or the lookup past it would prove
        // nothing.
        QVERIFY(QFileInfo(fakeBin + QStringLiteral("/convert")).isExecutable());

        QTemporaryDir dir;
        writeImage(dir.path() + QStringLiteral("/a.png"), "PNG");
        // PATH lists fakeBin first, then the system folders. a.png converts to a.jpg beside it at
        // the same 40-pixel width.
        const Run r =
            run({"--convert", "JPG", "a.png"}, dir.path(), exe, fakeBin + QStringLiteral(":/usr/bin:/bin"));
        COMPARE_EXIT(r, 0);
        QVERIFY2(r.out.contains("a.png -> " + dir.path() + "/a.jpg"), qPrintable(r.out));
        QCOMPARE(QImage(dir.path() + QStringLiteral("/a.jpg")).width(), 40);

        // No ImageMagick anywhere on PATH: the file fails with a reason.
        const Run none = run({"--convert", "PNG", "a.png"}, dir.path(), exe, fakeBin);
        // With only fakeBin on PATH the conversion fails with a reason and exit 1, and no output
        // appears.
        COMPARE_EXIT(none, 1);
        QVERIFY2(none.out.contains(dir.path() + "/a.png: "), qPrintable(none.out));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/a (1).png")));
        // The program's folder got no settings file.
        QCOMPARE(QDir(program.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"zarvelo"});
    }
};

// The test process runs with a core application and builds no GUI application of its own.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
