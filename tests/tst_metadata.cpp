// A photo's metadata (camera, dates, GPS, XMP) carried from every source
// format that holds it into every output format that can, read back with
// exiftool; the orientation of every source applied and reset; nothing
// left when metadata is stripped. Fixtures are made with the real tools.

#include "conversion.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// The tags looked at, as exiftool prints them; "-" for one that is missing.
const QStringList tags{QStringLiteral("-Make"), QStringLiteral("-Model"), QStringLiteral("-DateTimeOriginal"),
                       QStringLiteral("-GPSLatitude#"), QStringLiteral("-GPSLongitude#"),
                       QStringLiteral("-XMP-dc:Title")};
const QString cameraTags = QStringLiteral("Acme|Cam 9|2024:05:06 07:08:09|48.5|9.25|Harbour");
const QString noTags = QStringLiteral("-|-|-|-|-|-");

// Runs program (the vendor image tool for "magick", else one on PATH) and
// returns what it printed, or why it did not run cleanly. Warnings are left
// out: the image tool warns of "corrupt" XMP in any WEBP that holds EXIF
// data too, which exiftool reads as it should.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program == QLatin1String("magick") ? testutil::vendorTool(program) : program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("(%1 failed: %2) ").arg(program, process.errorString()) +
               QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString exifTags(const QString &path, const QStringList &which = tags)
{
    return run(QStringLiteral("exiftool"), QStringList{QStringLiteral("-f"), QStringLiteral("-s3")} + which +
                                               QStringList{path})
        .replace(QLatin1Char('\n'), QLatin1Char('|'));
}

QString missingTools()
{
    for (const QString &tool : {QStringLiteral("exiftool"), QStringLiteral("heif-enc")})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is not installed (scripts/setup installs it)");
    return testutil::imageToolSkipReason();
}

// A source of the given type at path, 80x40, its left half red and its
// right half blue, with camera, date, GPS and XMP and the orientation
// given. The JPEG is made first; the others from it, their tags copied.
bool makeSource(const QString &path, const QString &type, int orientation)
{
    const QString jpeg = path + QStringLiteral(".base.jpg");
    run(QStringLiteral("magick"), {QStringLiteral("-size"), QStringLiteral("40x40"), QStringLiteral("xc:red"),
                                   QStringLiteral("-size"), QStringLiteral("40x40"), QStringLiteral("xc:blue"),
                                   QStringLiteral("+append"), QStringLiteral("-quality"), QStringLiteral("95"), jpeg});
    const QStringList set{
        QStringLiteral("-Make=Acme"),          QStringLiteral("-Model=Cam 9"),
        QStringLiteral("-DateTimeOriginal=2024:05:06 07:08:09"),
        QStringLiteral("-GPSLatitude=48.5"),   QStringLiteral("-GPSLatitudeRef=N"),
        QStringLiteral("-GPSLongitude=9.25"),  QStringLiteral("-GPSLongitudeRef=E"),
        QStringLiteral("-XMP-dc:Title=Harbour"), QStringLiteral("-Orientation#=%1").arg(orientation)};
    const QStringList quiet{QStringLiteral("-q"), QStringLiteral("-overwrite_original")};
    run(QStringLiteral("exiftool"), quiet + set + QStringList{jpeg});
    if (type == QLatin1String("jpg"))
        return QFile::rename(jpeg, path);
    if (type == QLatin1String("heic"))
        run(QStringLiteral("heif-enc"), {QStringLiteral("-o"), path, jpeg});
    else
        run(QStringLiteral("magick"), {jpeg, path});
    // The tags the writer left out, and any it changed, put back.
    if (type != QLatin1String("heic"))
        run(QStringLiteral("exiftool"), quiet + QStringList{QStringLiteral("-tagsFromFile"), jpeg,
                                                            QStringLiteral("-all:all")} +
                                            set + QStringList{path});
    QFile::remove(jpeg);
    return exifTags(path, tags + QStringList{QStringLiteral("-Orientation#")}) ==
           cameraTags + QStringLiteral("|%1").arg(orientation);
}

ConversionResult convert(const QString &source, const QString &type, const QString &format, bool keep,
                         const QString &folder, int width = 0)
{
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.KeepMetadata = keep;
    options.UseWidth = width > 0;
    options.Width = width;
    options.SavePath = folder;
    QDir().mkpath(folder);
    return ConvertRaster(options, source, type.toUpper() == QLatin1String("JPG") ? QStringLiteral("JPG")
                                                                                  : type.toUpper(),
                         0, QString());
}
} // namespace

class TestMetadata : public QObject
{
    Q_OBJECT

  private slots:
    void everySourceIntoEveryOutput_data();
    void everySourceIntoEveryOutput();
    void orientationApplied_data();
    void orientationApplied();

  private:
    QString source(const QString &type, int orientation);
    QTemporaryDir m_sources;
};

// The source of a type and orientation, made once for every row that
// reads it; empty when it could not be made.
QString TestMetadata::source(const QString &type, int orientation)
{
    const QString path = m_sources.filePath(QStringLiteral("photo-%1.%2").arg(orientation).arg(type));
    if (!QFile::exists(path) && !makeSource(path, type, orientation))
        QFile::remove(path);
    return QFile::exists(path) ? path : QString();
}

void TestMetadata::everySourceIntoEveryOutput_data()
{
    QTest::addColumn<QString>("source"); // the source's extension
    QTest::addColumn<QString>("format"); // the output format
    for (const char *source : {"jpg", "heic", "avif", "webp", "png", "tiff"})
        for (const char *format : {"JPG", "TIFF", "PNG", "WEBP"})
            QTest::addRow("%s to %s", source, format) << source << format;
}

// Kept, the output holds the camera, date, GPS and XMP title of the source;
// stripped, none of them.
void TestMetadata::everySourceIntoEveryOutput()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    const QString why = missingTools();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir work;
    const QString path = TestMetadata::source(source, 1);
    QVERIFY2(!path.isEmpty(), "the source could not be made");
    for (const bool keep : {true, false}) {
        const ConversionResult result =
            convert(path, source, format, keep, work.filePath(keep ? QStringLiteral("kept") : QStringLiteral("stripped")));
        QVERIFY2(result.Success, qPrintable(result.Reason));
        QCOMPARE(exifTags(result.Outputs.value(0)), keep ? cameraTags : noTags);
    }
}

void TestMetadata::orientationApplied_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    for (const char *source : {"webp", "heic", "avif", "png", "jpg", "tiff"})
        for (const char *format : {"JPG", "PNG", "WEBP"})
            QTest::addRow("%s to %s", source, format) << source << format;
}

// A source turned a quarter (orientation 6) comes out upright, whatever its
// format: at width 50 it is 50x100, its red half on top, and its tag says
// normal (or is gone).
void TestMetadata::orientationApplied()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    const QString why = missingTools();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir work;
    const QString path = TestMetadata::source(source, 6);
    QVERIFY2(!path.isEmpty(), "the source could not be made");
    const ConversionResult result = convert(path, source, format, true, work.filePath(QStringLiteral("out")), 50);
    QVERIFY2(result.Success, qPrintable(result.Reason));
    const QString output = result.Outputs.value(0);
    QCOMPARE(run(QStringLiteral("magick"),
                 {output, QStringLiteral("-format"),
                  QStringLiteral("%wx%h %[fx:p{25,10}.r>0.7 && p{25,10}.b<0.3 && p{25,90}.b>0.7]"),
                  QStringLiteral("info:")}),
             QStringLiteral("50x100 1"));
    const QString tag = exifTags(output, {QStringLiteral("-Orientation#")});
    QVERIFY2(tag == QLatin1String("1") || tag == QLatin1String("-"), qPrintable(tag));
}

QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"
