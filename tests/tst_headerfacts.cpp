// A source's colours and profile read from its own headers: for JPEGs and
// PNGs the image tool wrote, the facts its inspection run tells; damaged or
// unusual headers are left to that run.

#include "common.h"
#include "engine/arguments.h"
#include "engine/headerfacts.h"
#include "testutil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Engine;

namespace
{
// A PNG chunk of the given type and data (the check value is not read).
QByteArray chunkOf(const QByteArray &type, const QByteArray &data)
{
    // Four length bytes, most significant first; only the low two are written, so 13 bytes of data
    // give 00 00 00 0D. Type, data and a zeroed four-byte check value follow.
    QByteArray chunk(4, '\0');
    chunk[2] = char(data.size() >> 8);
    chunk[3] = char(data.size() & 0xFF);
    return chunk + type + data + QByteArray(4, '\0');
}
} // namespace

// asInspected writes real pictures with the image tool and needs ReadHeaderFacts to agree with the
// tool's own inspection; leftToTheTool feeds hand-built files that ReadHeaderFacts must refuse.
class TestHeaderFacts : public QObject
{
    Q_OBJECT

  private slots:
    void asInspected_data();
    void asInspected();
    void leftToTheTool_data();
    void leftToTheTool();
};

void TestHeaderFacts::asInspected_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("make"); // the image tool's arguments after the picture
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<bool>("profiled");
    QTest::newRow("JPEG, colour") << "JPG" << QStringList() << false << false;
    QTest::newRow("JPEG, grey") << "JPG" << QStringList{"-colorspace", "Gray"} << false << false;
    QTest::newRow("JPEG, progressive") << "JPG" << QStringList{"-interlace", "JPEG"} << false << false;
    // Only the CMYK rows expect Cmyk; conversion to grey or progressive storage still reads as not
    // CMYK.
    QTest::newRow("JPEG, CMYK") << "JPG" << QStringList{"-colorspace", "CMYK"} << true << false;
    QTest::newRow("JPEG, with a profile") << "JPG" << QStringList{"-profile", "$SRGB"} << false << true;
    QTest::newRow("JPEG, CMYK with a profile")
        << "JPG" << QStringList{"-profile", "$SRGB", "-profile", "$CMYK"} << true << true;
    // Rows that also set a comment check that other header data does not hide the profile.
    QTest::newRow("JPEG, profile after a comment")
        << "JPG" << QStringList{"-set", "comment", "hello", "-profile", "$SRGB"} << false << true;
    QTest::newRow("PNG, colour") << "PNG" << QStringList() << false << false;
    QTest::newRow("PNG, grey 16 bits")
        << "PNG" << QStringList{"-colorspace", "Gray", "-depth", "16"} << false << false;
    QTest::newRow("PNG, few colours") << "PNG" << QStringList{"-colors", "8"} << false << false;
    QTest::newRow("PNG, transparent")
        << "PNG" << QStringList{"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"}
        << false << false;
    QTest::newRow("PNG, with a profile") << "PNG" << QStringList{"-profile", "$SRGB"} << false << true;
    QTest::newRow("PNG, comment and profile")
        << "PNG" << QStringList{"-set", "comment", "hello", "-profile", "$SRGB"} << false << true;
}

// The headers of pictures the image tool wrote give what its own
// inspection does.
void TestHeaderFacts::asInspected()
{
    QFETCH(QString, type);
    QFETCH(QStringList, make);
    QFETCH(bool, cmyk);
    QFETCH(bool, profiled);
    // Skips with the helper's reason whenever it gives one.
    const QString why = testutil::imageToolSkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    // The profile next to the program is preferred, with a system path as fallback; a row needing
    // a profile file that is absent is skipped rather than failed.
    QString srgb = ProgramFolder() + QStringLiteral("vendor/srgb.icc");
    if (!QFile::exists(srgb))
        srgb = QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc");
    const QString cmykProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    if ((make.contains(QStringLiteral("$SRGB")) && !QFile::exists(srgb)) ||
        (make.contains(QStringLiteral("$CMYK")) && !QFile::exists(cmykProfile)))
        QSKIP("no such colour profile here");
    // replaceInStrings swaps the marker inside each argument for the profile path.
    make.replaceInStrings(QStringLiteral("$SRGB"), srgb);
    make.replaceInStrings(QStringLiteral("$CMYK"), cmykProfile);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.") + type.toLower());
    QProcess tool;
    // A 40 by 30 plasma picture is generated and the row's arguments come between it and the
    // output path, so they act on that picture; waitForFinished(-1) waits with no time limit.
    tool.start(testutil::vendorTool(QStringLiteral("magick")),
               QStringList{QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("plasma:")} +
                   make + QStringList{path});
    QVERIFY(tool.waitForFinished(-1) && tool.exitCode() == 0);

    TPictureFacts facts;
    // True means the header alone settled the facts; one picture is expected.
    QVERIFY(ReadHeaderFacts(path, type, facts));
    QCOMPARE(facts.Count, 1);
    QCOMPARE(facts.Cmyk, cmyk);
    QCOMPARE(facts.Profiled, profiled);
    // The same file is then inspected by the tool and parsed by ParseInspection, and both readings
    // must agree field by field.
    const TPictureFacts inspected =
        ParseInspection(testutil::imageInfo(path, InspectArguments(path).at(3), true));
    QCOMPARE(facts.Count, inspected.Count);
    QCOMPARE(facts.Cmyk, inspected.Cmyk);
    QCOMPARE(facts.Profiled, inspected.Profiled);
}

void TestHeaderFacts::leftToTheTool_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("file");
    const QByteArray start("\xFF\xD8", 2);
    const QByteArray jfif = testutil::jpegSegment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const QByteArray frame = testutil::jpegSegment(0xC0, QByteArray("\x08\x00\x10\x00\x10\x03", 6));
    const QByteArray scan = testutil::jpegSegment(0xDA, "pixels") + "\xFF\xD9";
    // Each row is a file whose headers are out of order, cut short, over-long, absent or of
    // another format, as its name says.
    QTest::newRow("JPEG, scan before any frame") << "JPG" << start + jfif + scan + frame;
    QTest::newRow("JPEG, cut inside the frame") << "JPG" << start + jfif + frame.left(7);
    QTest::newRow("JPEG, a length past the end")
        << "JPG" << start + QByteArray("\xFF\xE2\xFF\xF0ICC_PROFILE", 16);
    QTest::newRow("JPEG, no marker") << "JPG" << start + QByteArray("garbage");
    QTest::newRow("JPEG, a PNG") << "JPG" << QByteArray("\x89PNG\r\n\x1a\n") + frame;
    QTest::newRow("JPEG, empty") << "JPG" << QByteArray();

    const QByteArray signature("\x89PNG\r\n\x1a\n");
    // chunkOf builds the header chunk and the data and end chunks reused by most PNG rows.
    const QByteArray header = chunkOf("IHDR", QByteArray("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13));
    const QByteArray data = chunkOf("IDAT", "pixels") + chunkOf("IEND", "");
    QTest::newRow("PNG, animated") << "PNG"
                                   << signature + header + chunkOf("acTL", QByteArray(8, '\0')) + data;
    QTest::newRow("PNG, profile in a text chunk")
        << "PNG" << signature + header + chunkOf("zTXt", "Raw profile type icc\0\0x") + data;
    QTest::newRow("PNG, no image data") << "PNG" << signature + header + chunkOf("IEND", "");
    // The header chunk is 25 bytes (4 length, 4 type, 13 data, 4 check), so its first 12 end
    // inside the data.
    QTest::newRow("PNG, cut inside a chunk") << "PNG" << signature + header.left(12);
    QTest::newRow("PNG, a length past the end")
        << "PNG" << signature + QByteArray("\x7F\xFF\xFF\xF0IHDR", 8) + data;
    QTest::newRow("PNG, a JPEG") << "PNG" << start + jfif + frame + scan;
    // A type with no header reader is refused as well.
    QTest::newRow("a type without headers read") << "GIF" << QByteArray("GIF89a");
}

// Headers that do not get as far as the pixels, or hold what only the image
// tool can judge, give no facts: the tool is asked.
void TestHeaderFacts::leftToTheTool()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    // The name has no extension, so only the type argument says which format to expect.
    const QString path = folder.filePath(QStringLiteral("in"));
    QVERIFY(testutil::writeFile(path, file));
    TPictureFacts facts;
    // Only the false result is checked; facts are not read after a refusal.
    QVERIFY(!ReadHeaderFacts(path, type, facts));
}

// No widgets are needed, so QTEST_GUILESS_MAIN starts only a core application.
QTEST_GUILESS_MAIN(TestHeaderFacts)
#include "tst_headerfacts.moc"
