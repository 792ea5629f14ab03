// The shared readers of TIFF, PNG and JPEG headers, on small hand-made
// files: the byte order and first directory of a TIFF, the size in a PNG's
// IHDR, and the frame a JPEG's marker walk reaches.

#include "engine/containers.h"
#include "testutil.h"

#include <QBuffer>
#include <QTest>

using namespace Engine;

namespace
{
// A TIFF that starts with order (its first four bytes, kept as given) and
// holds one directory: the width as a SHORT, the height as a LONG.
QByteArray tiffOf(const QByteArray &order, bool big, quint16 width, quint32 height)
{
    QByteArray tiff = order;
    const auto number = [&](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            tiff.append(char(value >> (8 * (big ? size - 1 - i : i)) & 0xFF));
    };
    number(8, 4);
    number(2, 2);
    number(256, 2), number(3, 2), number(1, 4), number(width, 2), number(0, 2);
    number(257, 2), number(4, 2), number(1, 4), number(height, 4);
    number(0, 4);
    return tiff;
}

// A PNG signature and a first chunk of the given type (no check value).
QByteArray pngOf(const QByteArray &type, const QByteArray &data)
{
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0D", 12) + type + data;
}

const QByteArray jpegStart("\xFF\xD8", 2);

// A frame header: 8 bits, height, width, component count.
QByteArray frameOf(quint8 marker, quint16 width, quint16 height, quint8 components)
{
    QByteArray body(6, '\0');
    body[0] = 8;
    body[1] = char(height >> 8), body[2] = char(height & 0xFF);
    body[3] = char(width >> 8), body[4] = char(width & 0xFF);
    body[5] = char(components);
    return testutil::jpegSegment(marker, body + QByteArray(3 * components, '\x11'));
}
} // namespace

class TestContainers : public QObject
{
    Q_OBJECT

  private slots:
    void tiff_data();
    void tiff();
    void pngSize_data();
    void pngSize();
    void jpegFrame_data();
    void jpegFrame();
};

void TestContainers::tiff_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QSize>("size");

    const QByteArray little("II*\0", 4), big("MM\0*", 4);
    QTest::newRow("little-endian") << tiffOf(little, false, 300, 70000) << true << false << QSize(300, 70000);
    QTest::newRow("big-endian") << tiffOf(big, true, 300, 70000) << true << true << QSize(300, 70000);
    QTest::newRow("MM without 42") << tiffOf("MMZZ", true, 300, 200) << false << false << QSize();
    QTest::newRow("II without 42") << tiffOf("II\0*", false, 300, 200) << false << false << QSize();
    QTest::newRow("BigTIFF") << tiffOf("MM\0+", true, 300, 200) << false << false << QSize();
    QTest::newRow("cut after 3 bytes") << big.left(3) << false << false << QSize();
    QTest::newRow("cut inside the offset")
        << tiffOf(big, true, 300, 200).left(6) << false << false << QSize();
    QTest::newRow("directory cut short")
        << tiffOf(little, false, 300, 200).chopped(10) << true << false << QSize();
    QTest::newRow("no height") << tiffOf(little, false, 300, 0) << true << false << QSize();
}

// The header gives the byte order; the first directory, read from a device,
// the picture's size.
void TestContainers::tiff()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, read);
    QFETCH(bool, bigEndian);
    QFETCH(QSize, size);
    TTiffHeader header;
    QCOMPARE(ReadTiffHeader(file, header), read);
    if (read) {
        QCOMPARE(header.BigEndian, bigEndian);
        QCOMPARE(header.FirstDirectory, 8u);
    }
    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(TiffSize(device), size);
}

void TestContainers::pngSize_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QSize>("size");

    QTest::newRow("IHDR") << pngOf("IHDR", QByteArray("\0\0\x01\x2C\0\0\0\xC8\x08\x02\0\0\0", 13))
                          << QSize(300, 200);
    QTest::newRow("first chunk not IHDR")
        << pngOf("IDAT", QByteArray("\0\0\x01\x2C\0\0\0\xC8", 8)) << QSize();
    QTest::newRow("IHDR cut short") << pngOf("IHDR", QByteArray("\0\0\x01\x2C\0\0", 6)) << QSize();
    QTest::newRow("width 0") << pngOf("IHDR", QByteArray("\0\0\0\0\0\0\0\xC8", 8)) << QSize();
    QTest::newRow("sides past INT_MAX")
        << pngOf("IHDR", QByteArray("\xFF\xFF\xFF\xFF\x80\0\0\0", 8)) << QSize(INT_MAX, INT_MAX);
    QByteArray signature = pngOf("IHDR", QByteArray("\0\0\x01\x2C\0\0\0\xC8", 8));
    signature[7] = 'x';
    QTest::newRow("damaged signature") << signature << QSize();
}

void TestContainers::pngSize()
{
    QFETCH(QByteArray, head);
    QFETCH(QSize, size);
    QCOMPARE(PngSize(head), size);
}

void TestContainers::jpegFrame_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("components");

    const QByteArray jfif = testutil::jpegSegment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const QByteArray table = testutil::jpegSegment(0xC4, QByteArray(20, '\0')); // DHT, not a frame
    const QByteArray scan = testutil::jpegSegment(0xDA, "pixels") + "\xFF\xD9";
    QTest::newRow("SOF0") << jpegStart + jfif + table + frameOf(0xC0, 640, 480, 3) + scan << true << 0xC0
                          << QSize(640, 480) << 3;
    QTest::newRow("SOF2 after fill bytes and a restart marker")
        << jpegStart + jfif + "\xFF\xFF\xFF\xD0" + frameOf(0xC2, 17, 65535, 4) + scan << true << 0xC2
        << QSize(17, 65535) << 4;
    QTest::newRow("cut before the frame") << jpegStart + jfif + table << false << 0 << QSize() << 0;
    QTest::newRow("cut inside the frame")
        << jpegStart + jfif + frameOf(0xC0, 640, 480, 3).left(8) << false << 0 << QSize() << 0;
    QTest::newRow("scan before the frame")
        << jpegStart + jfif + scan + frameOf(0xC0, 640, 480, 3) << false << 0 << QSize() << 0;
    QTest::newRow("a length past the end")
        << jpegStart + QByteArray("\xFF\xE1\xFF\xF0", 4) + frameOf(0xC0, 640, 480, 3) << false << 0 << QSize()
        << 0;
    QTest::newRow("no start marker") << jfif + frameOf(0xC0, 640, 480, 3) << false << 0 << QSize() << 0;
}

// The walk reaches the first frame header past other segments, and gives up
// on a file that ends or starts its scan first.
void TestContainers::jpegFrame()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, read);
    QFETCH(int, marker);
    QFETCH(QSize, size);
    QFETCH(int, components);
    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QList<int> seen;
    TJpegFrame frame;
    QCOMPARE(ReadJpegFrame(device, frame, [&](quint8 segment, qint64) { seen << segment; }), read);
    if (!read)
        return;
    QCOMPARE(int(frame.Marker), marker);
    QCOMPARE(QSize(frame.Width, frame.Height), size);
    QCOMPARE(frame.Components, components);
    QCOMPARE(seen.first(), 0xE0);
}

QTEST_GUILESS_MAIN(TestContainers)
#include "tst_containers.moc"
