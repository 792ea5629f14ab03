// EXIF data for the encoder's JPEG, on hand-made segments and files: the
// segment found in a JPEG, the orientation set to normal in either byte
// order, and the segment put after the JFIF header. EXIF directories added
// to TIFFs the image tool wrote, read back by the image tool.

#include "engine/exif.h"
#include "engine/tiffexif.h"
#include "testutil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Engine;

namespace
{
// An APP1 Exif segment whose first directory holds the given (tag, type,
// value) entries, in big- or little-endian order.
QByteArray exifSegment(bool big, const QList<std::array<quint16, 3>> &entries)
{
    // The TIFF part is built first, so its size is known when the segment's length field is
    // written after it.
    QByteArray tiff;
    // Writes v in the chosen byte order. For v = 0x0112, big-endian gives 01 12 and little-endian
    // gives 12 01.
    const auto u16 = [&](quint16 v) {
        tiff.append(char(big ? v >> 8 : v & 0xFF));
        tiff.append(char(big ? v & 0xFF : v >> 8));
    };
    // Writes the high half first only in big-endian order, so the two orders come out as byte
    // reversals of each other.
    const auto u32 = [&](quint32 v) {
        big ? (u16(quint16(v >> 16)), u16(quint16(v))) : (u16(quint16(v)), u16(quint16(v >> 16)));
    };
    // The byte order mark, then 42, then offset 8 for the first directory, which begins right
    // after this 8-byte header.
    tiff += big ? "MM" : "II";
    u16(42);
    u32(8);
    u16(quint16(entries.size()));
    for (const auto &[tag, type, value] : entries) {
        // Each entry is 12 bytes: tag, type, a count of 1 and a 4-byte value field. Writing the
        // value as 16 bits followed by two zero bytes puts it at the start of the field in either
        // byte order, where TIFF keeps a value shorter than four bytes.
        u16(tag), u16(type), u32(1), u16(value), u16(0);
    }
    // A next-directory offset of 0 ends the chain after this one directory.
    u32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes and the body, but not the marker. With one entry the
    // TIFF is 8 + 2 + 12 + 4 = 26 bytes, the body is 32 and the length is 34.
    segment.append(char((body.size() + 2) >> 8));
    segment.append(char((body.size() + 2) & 0xFF));
    return segment + body;
}

// The start-of-image marker. scan is a start-of-scan segment followed by the end-of-image marker,
// and jfif and xmp are APP0 and APP1 segments, so the rows can assemble files from these pieces in
// any order.
const QByteArray start("\xFF\xD8", 2);
const QByteArray jfif = testutil::jpegSegment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
const QByteArray scan = testutil::jpegSegment(0xDA, "pixels") + "\xFF\xD9";
const QByteArray xmp = testutil::jpegSegment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");

// An APP1 Exif segment with a make ("Canon") and a description ("Cam 1")
// in its first directory, and an EXIF directory with the original date.
QByteArray cameraSegment(bool big)
{
    QByteArray tiff;
    const auto u16 = [&](quint16 v) {
        tiff.append(char(big ? v >> 8 : v & 0xFF));
        tiff.append(char(big ? v & 0xFF : v >> 8));
    };
    const auto u32 = [&](quint32 v) {
        big ? (u16(quint16(v >> 16)), u16(quint16(v))) : (u16(quint16(v)), u16(quint16(v >> 16)));
    };
    // Offsets from the start of the TIFF. The first directory ends at 8 + 2 + 3 × 12 + 4 = 50,
    // where the 6-byte make string goes. The 6-byte description follows at 56 and the EXIF
    // directory at 62. Both strings are longer than four bytes, so their entries hold offsets
    // instead of the text.
    constexpr quint32 makeAt = 8 + 2 + 3 * 12 + 4, descriptionAt = makeAt + 6, exifAt = descriptionAt + 6;
    tiff += big ? "MM" : "II";
    u16(42), u32(8), u16(3);
    u16(0x010F), u16(2), u32(6), u32(makeAt);
    u16(0x010E), u16(2), u32(6), u32(descriptionAt);
    // This entry's LONG value is the offset of the EXIF directory, not a datum.
    u16(0x8769), u16(4), u32(1), u32(exifAt);
    u32(0);
    tiff.append("Canon\0Cam 1\0", 12);
    u16(1);
    // The offset skips the EXIF directory's count, its one entry and its next-directory offset: 62
    // + 2 + 12 + 4 = 80. The 19-character date and its terminating zero byte are written there.
    u16(0x9003), u16(2), u32(20), u32(exifAt + 2 + 12 + 4);
    u32(0);
    tiff.append("2020:01:02 03:04:05", 20);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    // Unlike exifSegment, the marker and length are left to testutil::jpegSegment.
    return testutil::jpegSegment(0xE1, body);
}

// Everything the image tool says of a picture.
} // namespace

class TestExif : public QObject
{
    Q_OBJECT

  private slots:
    void orientationNormal_data();
    void orientationNormal();
    void segmentOfFile_data();
    void segmentOfFile();
    void withSegment_data();
    void withSegment();
    void tiffDirectories_data();
    void tiffDirectories();
    void tiffHeaderChecked_data();
    void tiffHeaderChecked();
};

void TestExif::orientationNormal_data()
{
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QByteArray>("expected");

    // An entry placed before the orientation tag, so the rows also check that the tag is found
    // when it is not first.
    const std::array<quint16, 3> date{0x0132, 2, 0};
    // The orientation tag 0x0112 of type 3 (SHORT). Only its value changes, to 1, and every other
    // byte stays as it was.
    QTest::newRow("little-endian") << exifSegment(false, {date, {0x0112, 3, 6}})
                                   << exifSegment(false, {date, {0x0112, 3, 1}});
    QTest::newRow("big-endian") << exifSegment(true, {{0x0112, 3, 8}}) << exifSegment(true, {{0x0112, 3, 1}});
    QTest::newRow("no orientation") << exifSegment(false, {date}) << exifSegment(false, {date});
    // Type 4 (LONG) is left alone: only an orientation of type SHORT is rewritten.
    QTest::newRow("orientation of another type")
        << exifSegment(true, {{0x0112, 4, 6}}) << exifSegment(true, {{0x0112, 4, 6}});
    // Dropping the last 14 bytes removes the next-directory offset and 10 of the orientation
    // entry's 12 bytes. The directory then claims two entries but holds one whole one, and the
    // segment must come back unchanged.
    const QByteArray cut = exifSegment(false, {date, {0x0112, 3, 6}}).chopped(14);
    QTest::newRow("directory cut short") << cut << cut;
    QByteArray neither = exifSegment(false, {{0x0112, 3, 6}});
    // The TIFF starts at byte 10, after the 2-byte marker, the 2-byte length and the 6-byte Exif
    // header, so this overwrites the first byte of the byte order mark.
    neither[10] = 'X';
    QTest::newRow("no byte order") << neither << neither;
    QByteArray no42 = exifSegment(true, {{0x0112, 3, 6}});
    // Bytes 12 and 13 hold the TIFF's 42, right after the byte order mark.
    no42.replace(12, 2, "ZZ");
    QTest::newRow("MM without 42") << no42 << no42;
    // The length field claims 8 bytes, but the segment ends right after the length, with no body.
    QTest::newRow("too short") << QByteArray("\xFF\xE1\0\x08", 4) << QByteArray("\xFF\xE1\0\x08", 4);
}

void TestExif::orientationNormal()
{
    QFETCH(QByteArray, segment);
    QFETCH(QByteArray, expected);
    SetOrientationNormal(segment);
    // Compared as spaced hex so that a failure prints the differing bytes.
    QCOMPARE(segment.toHex(' '), expected.toHex(' '));
}

void TestExif::segmentOfFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("segment");

    const QByteArray exif = exifSegment(false, {{0x0112, 3, 6}});
    QTest::newRow("after JFIF") << start + jfif + exif + scan << exif;
    // The XMP segment is also APP1, so the search must check the Exif header rather than take the
    // first APP1.
    QTest::newRow("after an XMP segment") << start + jfif + xmp + exif + scan << exif;
    QTest::newRow("none") << start + jfif + xmp + scan << QByteArray();
    // An Exif segment after the start-of-scan is not found, because the search ends at the scan.
    QTest::newRow("after the scan") << start + jfif + scan + exif << QByteArray();
    // The last segment's length runs past the end of the file, so nothing is returned instead of a
    // partial segment.
    QTest::newRow("cut short") << start + jfif + exif.chopped(3) << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("\x89PNG") + exif << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestExif::segmentOfFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, segment);
    // ExifSegmentOf reads a path, so each row's bytes are written to a file in a fresh temporary
    // folder.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("in.jpg"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QCOMPARE(ExifSegmentOf(path).toHex(' '), segment.toHex(' '));
}

void TestExif::withSegment_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray exif = exifSegment(true, {{0x0112, 3, 1}});
    // The segment goes right after the JFIF APP0 segment. Without one, it goes right after the
    // start-of-image marker, ahead of every other segment.
    QTest::newRow("after JFIF") << start + jfif + scan << start + jfif + exif + scan;
    QTest::newRow("no JFIF: after the start") << start + xmp + scan << start + exif + xmp + scan;
}

void TestExif::withSegment()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QByteArray, expected);
    QCOMPARE(WithSegment(jpeg, exifSegment(true, {{0x0112, 3, 1}})).toHex(' '), expected.toHex(' '));
}

void TestExif::tiffDirectories_data()
{
    QTest::addColumn<bool>("exifBig");
    QTest::addColumn<QString>("endian"); // the TIFF's byte order: lsb or msb
    QTest::addColumn<int>("pages");

    QTest::newRow("same byte order") << false << "lsb" << 1;
    // The EXIF data arrives in the opposite order to the TIFF's, in each direction.
    QTest::newRow("big-endian EXIF into a little-endian TIFF") << true << "lsb" << 1;
    QTest::newRow("little-endian EXIF into a big-endian TIFF") << false << "msb" << 1;
    QTest::newRow("every page stays") << true << "lsb" << 3;
}

// The camera's make and the EXIF date come through; the TIFF's own
// description stays; every page keeps its pixels.
void TestExif::tiffDirectories()
{
    QFETCH(bool, exifBig);
    QFETCH(QString, endian);
    QFETCH(int, pages);
    const QString why = testutil::imageToolSkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.tiff"));
    QStringList make{QStringLiteral("-size"), QStringLiteral("6x4")};
    const QStringList colours{QStringLiteral("red"), QStringLiteral("lime"), QStringLiteral("blue")};
    for (int page = 0; page < pages; ++page)
        make << QStringLiteral("xc:") + colours.at(page);
    make << QStringLiteral("-set") << QStringLiteral("comment") << QStringLiteral("Tool")
         << QStringLiteral("-define") << QStringLiteral("tiff:endian=") + endian << path;
    QProcess tool;
    // One xc: colour per page gives a TIFF with that many 6x4 pages: red, lime and blue in turn.
    // The endian define fixes the TIFF's byte order.
    tool.start(testutil::vendorTool(QStringLiteral("magick")), make);
    QVERIFY(tool.waitForFinished(-1));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray tiff = file.readAll();
    file.close();

    const QByteArray with = WithExifDirectories(tiff, cameraSegment(exifBig));
    QVERIFY(!with.isEmpty());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(with);
    file.close();
    // Only the first page is asked about. The make and date come from the added EXIF directories
    // and the comment from the TIFF. The TIFF's byte order must be unchanged, even when the EXIF
    // data came in the other order.
    QCOMPARE(testutil::imageInfo(path + QStringLiteral("[0]"),
                                 QStringLiteral("%[tiff:make]|%[exif:DateTimeOriginal]|"
                                                "%[comment]|%[tiff:endian]")),
             QStringLiteral("Canon|2020:01:02 03:04:05|Tool|") + endian);
    const QStringList lines =
        testutil::imageInfo(path, QStringLiteral("%n %[pixel:p{2,2}]\n")).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), pages);
    // The last page is blue when there are three pages and red when there is one, so a lost or
    // swapped page shows here.
    QCOMPARE(lines.last(), QStringLiteral("%1 srgb(%2)").arg(pages).arg(pages == 3 ? "0,0,255" : "255,0,0"));
}

void TestExif::tiffHeaderChecked_data()
{
    QTest::addColumn<QByteArray>("order"); // the TIFF's first four bytes
    QTest::addColumn<bool>("carried");

    // The asterisk is byte 42, so this header is whole and in big-endian order, as the tool wrote
    // it.
    QTest::newRow("big-endian") << QByteArray("MM\0*", 4) << true;
    QTest::newRow("MM without 42") << QByteArray("MMZZ") << false;
}

// A JPEG's EXIF data goes only into a file whose whole TIFF header is right:
// any other is left as it was.
void TestExif::tiffHeaderChecked()
{
    QFETCH(QByteArray, order);
    QFETCH(bool, carried);
    const QString why = testutil::imageToolSkipReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("camera.jpg"));
    const QString target = folder.filePath(QStringLiteral("out.tiff"));
    QVERIFY(testutil::writeFile(source, start + jfif + cameraSegment(false) + scan));
    QProcess tool;
    tool.start(testutil::vendorTool(QStringLiteral("magick")),
               {QStringLiteral("-size"), QStringLiteral("6x4"), QStringLiteral("xc:red"),
                QStringLiteral("-define"), QStringLiteral("tiff:endian=msb"), target});
    QVERIFY(tool.waitForFinished(-1) && tool.exitCode() == 0);
    // The tool's big-endian TIFF with its first four bytes replaced by the row's. written is kept
    // to tell afterwards whether the file changed.
    const QByteArray written = testutil::readAll(target).replace(0, 4, order);
    QVERIFY(testutil::writeFile(target, written));

    QString reason;
    // The call succeeds in both rows. A TIFF with a wrong header is not an error; it is only left
    // unchanged.
    QVERIFY(CarryExifIntoTiff(source, target, &reason));
    QCOMPARE(testutil::readAll(target) != written, carried);
    if (carried)
        QCOMPARE(testutil::imageInfo(target, QStringLiteral("%[tiff:make]")), QStringLiteral("Canon"));
}

QTEST_GUILESS_MAIN(TestExif)
#include "tst_exif.moc"
