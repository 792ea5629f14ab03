// What comes out of sources that are more than one plain picture: a layered
// PSD, an icon of several sizes, partly transparent pixels in a GIF, 32-bit
// and floating-point TIFFs, a JPEG whose colour profile is damaged. Each
// conversion runs the real tools on fixtures made here and is judged by the
// output's pixels and frames.

#include "conversion.h"
#include "reasons.h"
#include "testutil.h"
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace
{

using testutil::vendorTool;

// Runs the image tool directly; what it printed, or why it did not run cleanly.
bool magick(const QStringList &arguments, QString *printed = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(vendorTool(QStringLiteral("magick")), arguments);
    const bool finished = tool.waitForFinished(-1);
    if (printed)
        *printed = QString::fromUtf8(tool.readAll());
    return finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A property of a picture's first frame ("%n", "%wx%h", ...).
QString imageInfo(const QString &path, const QString &format)
{
    QString printed;
    magick({path, QStringLiteral("-format"), format + QLatin1Char('\n'), QStringLiteral("info:")}, &printed);
    return printed.section(QLatin1Char('\n'), 0, 0);
}

// Red, green, blue and alpha (0-255) of a pixel of picture ("file[1]": its
// second frame).
QList<int> rgbaAt(const QString &picture, int x, int y)
{
    const QString at = QStringLiteral("p{%1,%2}").arg(x).arg(y);
    QList<int> values;
    for (const QString &part :
         imageInfo(picture, QStringLiteral("%[fx:int(255*%1.r+0.5)],%[fx:int(255*%1.g+0.5)],"
                                          "%[fx:int(255*%1.b+0.5)],%[fx:int(255*%1.a+0.5)]")
                               .arg(at))
             .split(QLatin1Char(',')))
        values << part.toInt();
    return values.size() == 4 ? values : QList<int>{-999, -999, -999, -999};
}

// Whether two colours (with alpha) differ by at most tolerance in every channel.
bool near(const QList<int> &a, const QList<int> &b, int tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a.value(i) - b.value(i)) > tolerance)
            return false;
    return true;
}

QString text(const QList<int> &rgba)
{
    QStringList parts;
    for (const int value : rgba)
        parts << QString::number(value);
    return parts.join(QLatin1Char(','));
}

QList<int> colour(const QString &rgba)
{
    QList<int> values;
    for (const QString &part : rgba.split(QLatin1Char(',')))
        values << part.toInt();
    return values;
}

ConversionResult convert(const QString &source, const QString &type, const QString &format,
                         const QString &outFolder)
{
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.Quality = 90;
    options.SavePath = outFolder;
    QDir().mkpath(outFolder);
    return ConvertRaster(options, source, type, 0, QString());
}

// A JPEG of 40x30 pixels of rgb(200,60,40) with profile as its ICC
// segment, put right after the start of the picture.
bool writeProfiledJpeg(const QString &path, const QByteArray &profile)
{
    if (!magick({QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:rgb(200,60,40)"),
                 QStringLiteral("-quality"), QStringLiteral("100"), path}))
        return false;
    QByteArray jpeg = testutil::readAll(path);
    jpeg.insert(2, testutil::jpegSegment(0xE2, QByteArray("ICC_PROFILE\0\1\1", 14) + profile));
    return testutil::writeFile(path, jpeg);
}

const QStringList everyFormat{QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("GIF"),
                              QStringLiteral("WEBP"), QStringLiteral("TIFF")};

} // namespace

class TestPixels : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void onePicture_data();
    void onePicture();
    void gifTransparency_data();
    void gifTransparency();
    void deepTiff_data();
    void deepTiff();
    void damagedProfile_data();
    void damagedProfile();

  private:
    QTemporaryDir m_work;
};

void TestPixels::init()
{
    const QString why = testutil::imageToolSkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_work.isValid());
}

void TestPixels::onePicture_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("size");

    for (const QString &format : everyFormat) {
        // The composite is red; the layers are blue, green and yellow.
        QTest::addRow("layered PSD to %s", qPrintable(format)) << "layered.psd" << format << "60x40";
        // 16 px blue, 48 px red, 32 px green: the largest is not the first.
        QTest::addRow("3-size icon to %s", qPrintable(format)) << "icon.ico" << format << "48x48";
    }
}

// A layered PSD gives its composite, an icon its largest size: one red
// picture in every format, never an animation of the layers or sizes.
void TestPixels::onePicture()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(QString, size);
    const QString path = m_work.filePath(source);
    if (!QFile::exists(path)) {
        const QStringList make =
            source.endsWith(QLatin1String(".psd"))
                ? QStringList{QStringLiteral("-size"), QStringLiteral("60x40"), QStringLiteral("xc:red"),
                              QStringLiteral("-size"), QStringLiteral("20x20"), QStringLiteral("xc:blue"),
                              QStringLiteral("-size"), QStringLiteral("30x10"), QStringLiteral("xc:lime"),
                              QStringLiteral("-size"), QStringLiteral("10x10"), QStringLiteral("xc:yellow")}
                : QStringList{QStringLiteral("-size"), QStringLiteral("16x16"), QStringLiteral("xc:blue"),
                              QStringLiteral("-size"), QStringLiteral("48x48"), QStringLiteral("xc:red"),
                              QStringLiteral("-size"), QStringLiteral("32x32"), QStringLiteral("xc:lime")};
        QVERIFY(magick(make + QStringList{path}));
    }
    // The fixture holds the pictures the fault made frames of.
    QCOMPARE(imageInfo(path, QStringLiteral("%n")), source.endsWith(QLatin1String(".psd")) ? "4" : "3");

    const QString type =
        source.endsWith(QLatin1String(".psd")) ? QStringLiteral("PSD") : QStringLiteral("ICO");
    const ConversionResult result = convert(path, type, format, m_work.filePath(QTest::currentDataTag()));
    QVERIFY2(result.Success, qPrintable(result.Reason));
    QCOMPARE(result.Why.Kind, TReasonKind::None);
    QCOMPARE(result.Outputs.size(), 1);
    const QString output = result.Outputs.first();
    QCOMPARE(imageInfo(output, QStringLiteral("%n")), QStringLiteral("1"));
    QCOMPARE(imageInfo(output, QStringLiteral("%wx%h")), size);
    const QList<int> centre = rgbaAt(output, 10, 10);
    QVERIFY2(near(centre, {255, 0, 0, 255}, 12), qPrintable(text(centre)));
}

void TestPixels::gifTransparency_data()
{
    QTest::addColumn<QString>("source"); // png, webp, or an animated webp of two frames
    QTest::addColumn<QString>("opacity");
    QTest::addColumn<QString>("half"); // the partly opaque red laid over white

    // clang-format off
    QTest::newRow("PNG, 40-percent red") << "png" << "0.4" << "255,153,153,255";
    QTest::newRow("PNG, 10-percent red") << "png" << "0.1" << "255,230,230,255";
    QTest::newRow("PNG, 50-percent red") << "png" << "0.5" << "255,128,128,255";
    QTest::newRow("PNG, 60-percent red") << "png" << "0.6" << "255,102,102,255";
    QTest::newRow("WEBP, 40-percent red") << "webp" << "0.4" << "255,153,153,255";
    QTest::newRow("animated WEBP, 40-percent red") << "animated" << "0.4" << "255,153,153,255";
    // clang-format on
}

// Stripes 20 px wide: fully transparent (over a hidden green), partly opaque
// red, opaque blue. In a GIF the first stays transparent, the second is laid
// over white as in a JPG, the third stays.
void TestPixels::gifTransparency()
{
    QFETCH(QString, source);
    QFETCH(QString, opacity);
    QFETCH(QString, half);
    const QString folder = m_work.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + (source == QLatin1String("png") ? QStringLiteral("/badge.png")
                                                                  : QStringLiteral("/badge.webp"));
    QStringList make{QStringLiteral("-size"),
                     QStringLiteral("20x20"),
                     QStringLiteral("xc:rgba(0,255,0,0)"),
                     QStringLiteral("xc:rgba(255,0,0,%1)").arg(opacity),
                     QStringLiteral("xc:blue"),
                     QStringLiteral("+append"), QStringLiteral("+repage")};
    if (source == QLatin1String("animated"))
        make = QStringList{QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("(")} + make +
               QStringList{QStringLiteral(")"), QStringLiteral("("), QStringLiteral("+clone"),
                           QStringLiteral("-flop"), QStringLiteral(")")};
    if (source != QLatin1String("png"))
        make << QStringLiteral("-define") << QStringLiteral("webp:lossless=true");
    QVERIFY(magick(make << path));
    const QString type = source == QLatin1String("png") ? QStringLiteral("PNG") : QStringLiteral("WEBP");

    const ConversionResult gif = convert(path, type, QStringLiteral("GIF"), folder + QStringLiteral("/gif"));
    QVERIFY2(gif.Success, qPrintable(gif.Reason));
    const ConversionResult jpg = convert(path, type, QStringLiteral("JPG"), folder + QStringLiteral("/jpg"));
    QVERIFY2(jpg.Success, qPrintable(jpg.Reason));
    const QString output = gif.Outputs.value(0);
    QCOMPARE(imageInfo(output, QStringLiteral("%n")), source == QLatin1String("animated") ? "2" : "1");
    const QList<int> clear = rgbaAt(output, 10, 10);
    QVERIFY2(clear.value(3) == 0, qPrintable(text(clear)));
    const QList<int> partly = rgbaAt(output, 30, 10);
    QVERIFY2(near(partly, colour(half), 4), qPrintable(text(partly)));
    // The same matte as the JPG's.
    const QList<int> inJpg = rgbaAt(jpg.Outputs.value(0), 30, 10);
    QVERIFY2(near(partly, inJpg, 6), qPrintable(text(partly) + QStringLiteral(" in the GIF, ") + text(inJpg) +
                                                QStringLiteral(" in the JPG")));
    QVERIFY2(near(rgbaAt(output, 50, 10), {0, 0, 255, 255}, 4), qPrintable(text(rgbaAt(output, 50, 10))));
    // The second frame is shown over the first: its 40 % red over the
    // first's makes 64 % red, laid over white in its turn.
    if (source == QLatin1String("animated"))
        QVERIFY2(near(rgbaAt(output + QStringLiteral("[1]"), 30, 10), {255, 92, 92, 255}, 4),
                 qPrintable(text(rgbaAt(output + QStringLiteral("[1]"), 30, 10))));
}

void TestPixels::deepTiff_data()
{
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QString>("format");

    for (const bool floating : {false, true})
        for (const QString &format : everyFormat)
            QTest::addRow("32-bit %s TIFF to %s", floating ? "floating-point" : "integer", qPrintable(format))
                << floating << format;
}

// A TIFF of 32 bits a channel, integer or floating-point, converts in every
// format: red on the left, blue on the right.
void TestPixels::deepTiff()
{
    QFETCH(bool, floating);
    QFETCH(QString, format);
    const QString path = m_work.filePath(floating ? QStringLiteral("float.tif") : QStringLiteral("deep.tif"));
    if (!QFile::exists(path)) {
        QStringList make{QStringLiteral("-size"),   QStringLiteral("40x20"),   QStringLiteral("xc:red"),
                         QStringLiteral("xc:blue"), QStringLiteral("+append"), QStringLiteral("-depth"),
                         QStringLiteral("32")};
        // Zip without a predictor: the TIFF library has none for floating-point samples.
        if (floating)
            make << QStringLiteral("-define") << QStringLiteral("quantum:format=floating-point")
                 << QStringLiteral("-compress") << QStringLiteral("zip") << QStringLiteral("-define")
                 << QStringLiteral("tiff:predictor=1");
        QVERIFY(magick(make << path));
    }
    QCOMPARE(imageInfo(path, QStringLiteral("%z")), QStringLiteral("32"));
    if (floating)
        QCOMPARE(imageInfo(path, QStringLiteral("%[quantum:format]")), QStringLiteral("floating-point"));

    const ConversionResult result =
        convert(path, QStringLiteral("TIFF"), format, m_work.filePath(QTest::currentDataTag()));
    QVERIFY2(result.Success, qPrintable(result.Reason + QLatin1Char('\n') + result.Printed));
    const QString output = result.Outputs.value(0);
    QVERIFY2(near(rgbaAt(output, 10, 10), {255, 0, 0, 255}, 12), qPrintable(text(rgbaAt(output, 10, 10))));
    QVERIFY2(near(rgbaAt(output, 70, 10), {0, 0, 255, 255}, 12), qPrintable(text(rgbaAt(output, 70, 10))));
}

void TestPixels::damagedProfile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("format");

    for (const char *damage : {"cut in half", "header only", "tag table overwritten", "noise"})
        for (const QString &format : everyFormat)
            QTest::addRow("%s, to %s", damage, qPrintable(format)) << damage << format;
    QTest::newRow("intact, to JPG") << "intact"
                                    << "JPG";
    QTest::newRow("intact, to PNG") << "intact"
                                    << "PNG";
}

// A JPEG whose colour profile the colour engine refuses converts in every
// format, its pixels taken as sRGB, with a note; an intact profile is used
// and gives no note.
void TestPixels::damagedProfile()
{
    QFETCH(QString, damage);
    QFETCH(QString, format);
    QFile adobe(QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc"));
    if (!adobe.open(QIODevice::ReadOnly))
        QSKIP("no Adobe RGB profile on this machine to damage");
    QByteArray profile = adobe.readAll();
    if (damage == QLatin1String("cut in half"))
        profile.truncate(profile.size() / 2);
    else if (damage == QLatin1String("header only"))
        profile.truncate(128);
    else if (damage == QLatin1String("tag table overwritten"))
        profile.replace(132, 60, QByteArray(60, '\x5A'));
    else if (damage == QLatin1String("noise"))
        for (qsizetype i = 0; i < profile.size(); ++i)
            profile[i] = char((i * 7919 + 13) % 251);
    const QString folder = m_work.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/photo.jpg");
    QVERIFY(writeProfiledJpeg(path, profile));
    QCOMPARE(imageInfo(path, QStringLiteral("%[profiles]")), QStringLiteral("icc"));

    const ConversionResult result =
        convert(path, QStringLiteral("JPG"), format, folder + QStringLiteral("/out"));
    QVERIFY2(result.Success, qPrintable(result.Reason + QLatin1Char('\n') + result.Printed));
    const QString output = result.Outputs.value(0);
    if (damage == QLatin1String("intact")) {
        QCOMPARE(result.Why.Kind, TReasonKind::None);
        return;
    }
    QCOMPARE(result.Why.Kind, TReasonKind::ProfileIgnored);
    QCOMPARE(ReasonText(result.Why, QStringLiteral("en")),
             QStringLiteral("the colour profile is damaged and was ignored: converted as sRGB"));
    QVERIFY2(near(rgbaAt(output, 20, 15), {200, 60, 40, 255}, 10), qPrintable(text(rgbaAt(output, 20, 15))));
    // The damaged profile is not passed on, and the output reads cleanly.
    QString printed;
    QVERIFY(
        magick({output, QStringLiteral("-format"), QStringLiteral("%[profiles]"), QStringLiteral("info:")},
               &printed));
    QVERIFY2(!printed.contains(QLatin1String("icc")), qPrintable(printed));
}

QTEST_GUILESS_MAIN(TestPixels)
#include "tst_pixels.moc"
