// Output names: templates, names every file system takes, concurrent skip
// runs, and the part files a killed run leaves in an output folder.

#include "engine/nametemplate.h"
#include "engine/outputnames.h"
#include "scratch.h"
#include "settings.h"
#include "testutil.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace
{
// A JPEG whose EXIF says it was taken on 17 May 2019, 13:45.
QByteArray jpegTaken2019()
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(&buffer, "JPG");
    // TIFF header, IFD0 with the pointer to the EXIF directory (at 26), which
    // holds DateTimeOriginal (ASCII, 20 bytes at 44).
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00\x69\x87\x04\x00\x01\x00\x00\x00\x1A\x00\x00\x00\x00\x00\x00\x00", 18);
    tiff += QByteArray("\x01\x00\x03\x90\x02\x00\x14\x00\x00\x00\x2C\x00\x00\x00\x00\x00\x00\x00", 18);
    tiff += QByteArray("2019:05:17 13:45:00\0", 20);
    // The EXIF block goes in as an APP1 segment (marker 0xE1) right after the two-byte
    // start-of-image marker, ahead of the encoder's own segments, so a reader meets it before the
    // image data.
    return jpeg.left(2) + testutil::jpegSegment(0xE1, QByteArray("Exif\0\0", 6) + tiff) + jpeg.mid(2);
}

// A solid red PNG encoded in memory; the tests use only its dimensions and the fact that it
// decodes.
QByteArray plainPng(int width, int height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(&buffer, "PNG");
    return png;
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // QDir::Hidden is needed for the dot-prefixed part files that staleParts plants and checks;
    // only files are listed, so an empty sub-folder never shows up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorted so a QCOMPARE against a literal list does not depend on the order the directory
    // happens to return entries in.
    files.sort();
    return files;
}

QString zarvelo()
{
    return testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo"));
}

// The environment for a child run of the program: an unknown display platform, so the command-line
// path must work with no GUI, and HOME plus the XDG config and cache folders inside the test's
// temporary folder, so the user's own settings neither steer the run nor get written.
QProcessEnvironment runEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table of rows that
// its namesake then runs once per row.
class TestNames : public QObject
{
    Q_OBJECT

  private slots:
    void templates_data();
    void templates();
    void templateProblems_data();
    void templateProblems();
    void portableNames_data();
    void portableNames();
    void caseOnlyDifference_data();
    void caseOnlyDifference();
    void commandLine();
    void concurrentSkipRuns();
    void staleParts();
};

void TestNames::templates_data()
{
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("source"); // below the sources' folder "Holiday"
    QTest::addColumn<int>("page");       // 0: the whole source
    QTest::addColumn<QString>("existing"); // a file in the output folder before the run, or ""
    QTest::addColumn<QString>("expected"); // rename, skip and overwrite, '|' between

    // Keeps each row on one line; the C strings become QStrings through the columns' types.
    const auto row = [](const char *name, const char *templ, const char *source, int page, const char *existing,
                        const char *expected) {
        QTest::newRow(name) << templ << source << page << existing << expected;
    };
    // With nothing in the output folder, all three policies reserve the same name.
    row("default", "{name}", "photo.jpg", 0, "", "photo.png|photo.png|photo.png");
    // Here the name is taken: Rename moves on to " (1)", while Skip and Overwrite return the
    // existing name itself.
    row("default, taken", "{name}", "photo.jpg", 0, "photo.png", "photo (1).png|photo.png|photo.png");
    // {n:3} pads the number to three digits; with one source the number is 1.
    row("number", "{n:3}_{name}", "photo.jpg", 0, "", "001_photo.png|001_photo.png|001_photo.png");
    row("number without width", "{name}-{n}", "photo.jpg", 0, "", "photo-1.png|photo-1.png|photo-1.png");
    // {ext} is the source's own extension; the output's ".png" is still added after it.
    row("extension", "{name}.{ext}", "photo.jpg", 0, "", "photo.jpg.png|photo.jpg.png|photo.jpg.png");
    row("size", "{name}_{w}x{h}", "photo.jpg", 0, "", "photo_64x48.png|photo_64x48.png|photo_64x48.png");
    // {date} is the modification date set below, in the form yyyy-MM-dd unless one is given.
    row("modified", "{date}/{name}", "photo.jpg", 0, "", "2021-03-04/photo.png|2021-03-04/photo.png|2021-03-04/photo.png");
    row("modified, own form", "{date:yyyyMM}_{name}", "photo.jpg", 0, "",
        "202103_photo.png|202103_photo.png|202103_photo.png");
    row("taken", "{taken:yyyy-MM-dd}_{name}", "taken.jpg", 0, "",
        "2019-05-17_taken.png|2019-05-17_taken.png|2019-05-17_taken.png");
    // photo.jpg holds PNG data without EXIF, so {taken} falls back to the modification year, 2021.
    row("taken falls back", "{taken:yyyy}/{name}", "photo.jpg", 0, "", "2021/photo.png|2021/photo.png|2021/photo.png");
    row("folder", "{folder}/{name}", "photo.jpg", 0, "", "Holiday/photo.png|Holiday/photo.png|Holiday/photo.png");
    row("sub-folder taken", "{folder}/{name}", "photo.jpg", 0, "Holiday/photo.png",
        "Holiday/photo (1).png|Holiday/photo.png|Holiday/photo.png");
    // A page of a multi-page source gets "-003" after the name even when the template names no
    // page; {page:2} in the next row takes its place instead.
    row("page by default", "{name}", "doc.tif", 3, "", "doc-003.png|doc-003.png|doc-003.png");
    row("page field", "{name}_p{page:2}", "doc.tif", 3, "", "doc_p03.png|doc_p03.png|doc_p03.png");
    row("page field, whole source", "{name}{page}", "photo.jpg", 0, "", "photo.png|photo.png|photo.png");
    // ".." steps are dropped and a leading slash is removed, so the output stays inside the output
    // folder.
    row("never above", "../../{name}", "photo.jpg", 0, "", "photo.png|photo.png|photo.png");
    row("no root", "/etc/{name}", "photo.jpg", 0, "", "etc/photo.png|etc/photo.png|etc/photo.png");
    // Windows refuses these characters; Unix takes them, and a source's
    // name stays as it was.
#ifdef Q_OS_WIN
    row("refused characters", "{name}<>:*|\"", "photo.jpg", 0, "", "photo______.png|photo______.png|photo______.png");
#else
    // On Unix, these characters pass through unchanged, whether they come from the template or
    // from the source's name.
    row("characters Windows refuses", "{name}<?>:*\"\\", "photo.jpg", 0, "",
        "photo<?>:*\"\\.png|photo<?>:*\"\\.png|photo<?>:*\"\\.png");
    row("such characters in a source's name", "{name}", "a:b?.jpg", 0, "", "a:b?.png|a:b?.png|a:b?.png");
#endif
    // Only a trailing dot or space of each folder part is replaced: "x. " ends in a space and
    // becomes "x._", "y." becomes "y_".
    row("folder ends in dot and space", "x. /y./{name}", "photo.jpg", 0, "",
        "x._/y_/photo.png|x._/y_/photo.png|x._/y_/photo.png");
    // A device name gets "_" before the first dot, in any case: "Com1.tar.jpg" gives
    // "Com1_.tar.png", while "console" is left alone.
    row("device", "CON", "photo.jpg", 0, "", "CON_.png|CON_.png|CON_.png");
    row("device by source", "{name}", "nul.jpg", 0, "", "nul_.png|nul_.png|nul_.png");
    row("device before a dot", "{name}", "Com1.tar.jpg", 0, "", "Com1_.tar.png|Com1_.tar.png|Com1_.tar.png");
    row("device folder", "lpt9/{name}", "photo.jpg", 0, "", "lpt9_/photo.png|lpt9_/photo.png|lpt9_/photo.png");
    row("no device", "{name}", "console.jpg", 0, "", "console.png|console.png|console.png");
    // An empty file name after the folder becomes "_".
    row("empty name", "{folder}/", "photo.jpg", 0, "", "Holiday/_.png|Holiday/_.png|Holiday/_.png");
}

// Names as a job reserves them, for each choice about an existing output.
void TestNames::templates()
{
    QFETCH(QString, nameTemplate);
    QFETCH(QString, source);
    QFETCH(int, page);
    QFETCH(QString, existing);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString sources = dir.filePath(QStringLiteral("Holiday/"));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(sources) && QDir().mkpath(out));
    const QString sourcePath = sources + source;
    // Only taken.jpg gets real JPEG data with EXIF; every other source is PNG data whatever its
    // extension, so {ext} comes from the name alone.
    QVERIFY(testutil::writeFile(sourcePath, source == QLatin1String("taken.jpg") ? jpegTaken2019() : plainPng(64, 48)));
    QFile file(sourcePath);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // A fixed modification time makes the {date} and fallback {taken} rows independent of when the
    // test runs.
    QVERIFY(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(12, 0)), QFileDevice::FileModificationTime));
    file.close();
    // The existing file, and any sub-folder it sits in, is there before any name is reserved.
    if (!existing.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(out + existing).absolutePath()));
        QVERIFY(testutil::writeFile(out + existing, "earlier"));
    }

    // One expected name per policy, in the same order as the policies array.
    const QStringList names = expected.split(QLatin1Char('|'));
    const TExistingPolicy policies[] = {TExistingPolicy::Rename, TExistingPolicy::Skip, TExistingPolicy::Overwrite};
    for (int i = 0; i < 3; ++i) {
        // Each policy gets a fresh TOutputNames, so a name reserved for the previous policy does
        // not count as taken.
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        options.SavePath = out;
        options.NameTemplate = nameTemplate;
        options.Existing = policies[i];
        TOutputNames reserved;
        reserved.AddSource(sourcePath);
        const QString nameSource = page > 0 ? PageNameSource(sourcePath, page) : sourcePath;
        // When the template uses {w} or {h}, a Reserve call without a size must return empty, and
        // the call with QSize(64, 48) then gives the name, e.g. "photo_64x48.png".
        const QSize size = Engine::NameTemplateNeedsSize(nameTemplate) ? QSize(64, 48) : QSize();
        if (size.isValid())
            QVERIFY(reserved.Reserve(options, nameSource).isEmpty());
        QCOMPARE(reserved.Reserve(options, nameSource, size), out + names[i]);
    }
}

void TestNames::templateProblems_data()
{
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QString>("problem");
    // An empty problem means the template is accepted; otherwise the expected text is the
    // offending field exactly as written.
    QTest::newRow("default") << "{name}" << "";
    QTest::newRow("every field") << "{folder}/{taken:yyyy}/{date}_{n:4}_{name}.{ext}_{w}x{h}_{page:2}" << "";
    // A closing brace outside a field is plain text and is accepted.
    QTest::newRow("a lone closing brace") << "a}b{name}" << "";
    QTest::newRow("unknown field") << "{name}_{size}" << "{size}";
    QTest::newRow("misspelt") << "{Name}" << "{Name}";
    QTest::newRow("left open") << "{name}_{date" << "{date";
    QTest::newRow("width no number") << "{n:x}" << "{n:x}";
    QTest::newRow("width too large") << "{n:10}" << "{n:10}";
    QTest::newRow("form empty") << "{date:}" << "{date:}";
    // {name} takes no argument, so ":3" makes the field a problem.
    QTest::newRow("argument not taken") << "{name:3}" << "{name:3}";
}

void TestNames::templateProblems()
{
    QFETCH(QString, nameTemplate);
    QFETCH(QString, problem);
    QCOMPARE(Engine::NameTemplateProblem(nameTemplate), problem);
}

void TestNames::portableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("portable");
    // Each device name, in any case and including the superscript-digit form, gets "_" appended.
    for (const char *device : {"CON", "prn", "Aux", "NUL", "COM1", "com9", "LPT1", "lpt9", "COM\u00B9"})
        QTest::newRow(device) << QString::fromUtf8(device) << QString::fromUtf8(device) + "_";
    QTest::newRow("device with extension") << "con.jpg" << "con_.jpg";
    QTest::newRow("device with two extensions") << "NUL.tar.gz" << "NUL_.tar.gz";
    QTest::newRow("device and space") << "AUX .png" << "AUX _.png";
    // COM0 is not a device, and a device name only counts when it is the whole part before the
    // first dot, so "CONSOLE" and "my CON" stay as they are.
    QTest::newRow("COM0 is a name") << "COM0.jpg" << "COM0.jpg";
    QTest::newRow("longer name") << "CONSOLE.jpg" << "CONSOLE.jpg";
    QTest::newRow("device inside") << "my CON.jpg" << "my CON.jpg";
    QTest::newRow("trailing dot") << "name." << "name_";
    QTest::newRow("trailing space") << "name " << "name_";
#ifdef Q_OS_WIN
    QTest::newRow("control character") << "a\tb" << "a_b";
    QTest::newRow("colon") << "a:b" << "a_b";
#else
    QTest::newRow("control character") << "a\tb" << "a\tb";
    QTest::newRow("colon") << "a:b" << "a:b";
#endif
    QTest::newRow("plain") << "Ünïcödé ok.jpg" << "Ünïcödé ok.jpg";
}

void TestNames::portableNames()
{
    QFETCH(QString, name);
    QFETCH(QString, portable);
    QCOMPARE(Engine::PortableName(name), portable);
}

void TestNames::caseOnlyDifference_data()
{
    // The policy is stored as an int and cast back to TExistingPolicy when used.
    QTest::addColumn<int>("policy");
    QTest::newRow("rename") << int(TExistingPolicy::Rename);
    QTest::newRow("skip") << int(TExistingPolicy::Skip);
    QTest::newRow("overwrite") << int(TExistingPolicy::Overwrite);
}

// Two sources whose outputs differ only in case would be one file on
// Windows or a card: the second gets " (1)", whatever the system.
void TestNames::caseOnlyDifference()
{
    QFETCH(int, policy);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("Photo.png"));
    const QString second = dir.filePath(QStringLiteral("photo.gif"));
    QVERIFY(testutil::writeFile(first, plainPng(4, 4)) && testutil::writeFile(second, plainPng(4, 4)));
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.SavePath = dir.filePath(QStringLiteral("out/"));
    options.Existing = TExistingPolicy(policy);
    TOutputNames reserved;
    reserved.AddSource(first);
    reserved.AddSource(second);
    // No output exists yet, so the second name collides only with the first reservation; it gets "
    // (1)" even under Skip and Overwrite.
    QCOMPARE(reserved.Reserve(options, first), options.SavePath + "Photo.jpg");
    QCOMPARE(reserved.Reserve(options, second), options.SavePath + "photo (1).jpg");
}

// The whole program: sub-folders, numbers in list order, the output's own
// size, a multi-page source's pages, an unknown field refused before any
// file is read.
void TestNames::commandLine()
{
    if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("Trip/"));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(testutil::writeFile(in + "a.png", plainPng(80, 40)));
    QVERIFY(testutil::writeFile(in + "b.jpg", jpegTaken2019()));
    // ImageMagick's built-in rose: and logo: images written to one .tif give a two-page source.
    QCOMPARE(QProcess::execute(testutil::vendorTool(QStringLiteral("magick")),
                               {QStringLiteral("rose:"), QStringLiteral("logo:"), in + "c.tif"}),
             0);
    QProcess run;
    run.setProcessEnvironment(runEnvironment(dir.filePath(QStringLiteral("home"))));
    // At width 20, a.png (80x40) comes out 20x10 and b.jpg (64x48) 20x15; each page of c.tif is
    // scaled on its own.
    run.start(zarvelo(), {QStringLiteral("--convert"), QStringLiteral("png"), QStringLiteral("--width"),
                          QStringLiteral("20"), QStringLiteral("--name"),
                          QStringLiteral("{folder}/{taken:yyyy}/{n:2}_{name}_{w}x{h}"), QStringLiteral("--out"),
                          out, in + "a.png", in + "b.jpg", in + "c.tif"});
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    // a.png and c.tif carry no EXIF date, so their {taken:yyyy} is their modification year;
    // b.jpg's EXIF gives 2019.
    const QString year = QString::number(QFileInfo(in + "a.png").lastModified().date().year());
    // {n} follows argument order (a 01, b 02, c 03), and the pages get "-001" and "-002" after the
    // whole name; the list is sorted, which is why b comes first.
    QCOMPARE(filesBelow(out), QStringList({"Trip/2019/02_b_20x15.png", "Trip/" + year + "/01_a_20x10.png",
                                           "Trip/" + year + "/03_c_20x13-001.png",
                                           "Trip/" + year + "/03_c_20x15-002.png"}));

    // An unknown field must be refused with exit code 2, and the message must name the field.
    run.start(zarvelo(), {QStringLiteral("--convert"), QStringLiteral("png"), QStringLiteral("--name"),
                          QStringLiteral("{name}_{size}"), QStringLiteral("--out"), out, in + "a.png"});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 2);
    QVERIFY2(run.readAllStandardError().contains("{size}"), "the unknown field is named");
}

// Two skip runs into one folder at once write each output once: a name
// the other run took meanwhile counts as there, never as a " (1)".
void TestNames::concurrentSkipRuns()
{
    if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    // Both runs get the same arguments, so they compete for the same twelve names with two workers
    // each.
    QStringList arguments{QStringLiteral("--convert"), QStringLiteral("webp"), QStringLiteral("--existing"),
                          QStringLiteral("skip"), QStringLiteral("--workers"), QStringLiteral("2"),
                          QStringLiteral("--out"), dir.filePath(QStringLiteral("out"))};
    for (int i = 0; i < 12; ++i) {
        // Two-digit numbers make the sorted listing match the expected order.
        const QString source = dir.filePath(QStringLiteral("in/p%1.png").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(testutil::writeNoisyPng(source, 300, 200, quint32(i + 1)));
        arguments << source;
    }
    // Both runs are started before either is awaited, so they overlap and share one HOME.
    QProcess first, second;
    for (QProcess *run : {&first, &second}) {
        run->setProcessEnvironment(runEnvironment(dir.filePath(QStringLiteral("home"))));
        run->start(zarvelo(), arguments);
    }
    for (QProcess *run : {&first, &second}) {
        QVERIFY(run->waitForFinished(300000));
        QVERIFY2(run->exitCode() == 0, run->readAllStandardError().constData());
    }
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("p%1.webp").arg(i, 2, 10, QLatin1Char('0'));
    // Exactly one file per source: no " (1)" copies and no part files left behind.
    QCOMPARE(filesBelow(dir.filePath(QStringLiteral("out"))), expected);
}

// A run writing into a folder removes the part files of dead runs of this
// machine, and keeps a live run's, another machine's and other files.
void TestNames::staleParts()
{
    if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));
    // A process that has ended; its id with another start time is dead too,
    // should the id be reused meanwhile.
    QProcess ended;
    // Running a short process to the end gives a process id that is no longer alive.
    ended.start(testutil::vendorTool(QStringLiteral("magick")), {QStringLiteral("-version")});
    QVERIFY(ended.waitForFinished(30000));
    const QString own = PartFilePrefix();
    // The machine field of this process's own part-file prefix, reused so the dead file looks like
    // it came from this machine.
    const QString machine = own.section(QLatin1Char('-'), 1, 1);
    const QString dead = QStringLiteral(".zarvelo-%1-%2.1-x7Yq2a.part").arg(machine).arg(ended.processId());
    // A file with this test's own prefix belongs to a live process, the test itself, so it must
    // survive.
    const QString live = own + QStringLiteral("a1b2c3.part");
    // A different machine field: the run must leave it, since it cannot tell whether that process
    // is alive.
    const QString elsewhere = QStringLiteral(".zarvelo-00000000-1.1-x.part");
    // Shares the ".zarvelo-" start but is not a part file, so it must stay.
    const QString other = QStringLiteral(".zarvelo-notes.txt");
    for (const QString &name : {dead, live, elsewhere, other})
        QVERIFY(testutil::writeFile(out + name, "part"));

    QVERIFY(testutil::writeFile(dir.filePath(QStringLiteral("a.png")), plainPng(8, 8)));
    QProcess run;
    run.setProcessEnvironment(runEnvironment(dir.filePath(QStringLiteral("home"))));
    run.start(zarvelo(), {QStringLiteral("--convert"), QStringLiteral("gif"), QStringLiteral("--out"), out,
                          dir.filePath(QStringLiteral("a.png"))});
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    // Only the dead run's part file is gone; a.gif is the new run's output.
    QStringList kept{live, elsewhere, other, QStringLiteral("a.gif")};
    kept.sort();
    QCOMPARE(filesBelow(out), kept);
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
