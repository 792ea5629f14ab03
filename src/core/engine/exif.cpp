/*
 * Finds, rewrites and inserts the APP1 segments that carry EXIF and XMP in JPEG files. Segments
 * are found by walking the JPEG's markers, and the orientation is changed in place through the
 * TIFF structure inside the EXIF data. New segments are placed right after the start marker and
 * any APP0 header.
 */
#include "exif.h"

#include "containers.h"
#include "metadata.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace Engine
{
QByteArray ExifSegmentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray segment;
    WalkJpegSegments(file, [&](quint8 marker, qint64 bodySize) {
        // peek leaves the device at the body start, so APP1 segments that are not EXIF, such as
        // XMP, are skipped by the walk's own seek.
        if (marker != 0xE1 || bodySize < 6 || file.peek(6) != QByteArrayView("Exif\0\0", 6))
            return true;
        const QByteArray body = file.read(bodySize);
        // A short read still stops the walk, and the result is then empty.
        if (body.size() == bodySize) {
            segment = QByteArray("\xFF\xE1", 2);
            segment.resize(4);
            qToBigEndian<quint16>(quint16(bodySize + 2), segment.data() + 2);
            segment += body;
        }
        return false;
    });
    return segment;
}

void SetOrientationNormal(QByteArray &segment)
{
    SetTiffOrientationNormal(segment, 4 + 6); // marker, length, "Exif\0\0"
}

void SetTiffOrientationNormal(QByteArray &bytes, qsizetype tiff)
{
    TTiffHeader header;
    if (!ReadTiffHeader(QByteArrayView(bytes).sliced(std::min(tiff, bytes.size())), header) ||
        header.FirstDirectory < 8)
        return;
    TTiffNumbers numbers{bytes, tiff, header.BigEndian};
    QList<TTiffEntry> entries;
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return;
    for (const TTiffEntry &entry : entries) {
        if (entry.Tag == 0x0112 && entry.Type == 3 && numbers.Holds(entry.At, 2)) {
            // The value 1 is written in the structure's own byte order: 00 01 big-endian, 01 00
            // little-endian. Only the first value is changed.
            bytes[tiff + entry.At] = header.BigEndian ? char(0) : char(1);
            bytes[tiff + entry.At + 1] = header.BigEndian ? char(1) : char(0);
            return;
        }
    }
}

QByteArray MetadataSegments(const TSourceMetadata &metadata)
{
    static const QByteArray xmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
    const auto segment = [](const QByteArray &body) {
        // The 16-bit length field includes its own two bytes, so a body of 65534 bytes or more is
        // dropped.
        if (body.size() + 2 > 0xFFFF)
            return QByteArray();
        QByteArray whole("\xFF\xE1\0\0", 4);
        qToBigEndian<quint16>(quint16(body.size() + 2), whole.data() + 2);
        return whole + body;
    };
    QByteArray exif = metadata.Exif.isEmpty() ? QByteArray() : segment(QByteArray("Exif\0\0", 6) + metadata.Exif);
    // When there is no EXIF data, exif is empty and this call changes nothing.
    SetOrientationNormal(exif);
    return exif + (metadata.Xmp.isEmpty() ? QByteArray() : segment(xmpHead + metadata.Xmp));
}

QByteArray WithSegment(const QByteArray &jpeg, const QByteArray &segment)
{
    qsizetype at = 2;
    if (jpeg.size() > 6 && static_cast<quint8>(jpeg[2]) == 0xFF && static_cast<quint8>(jpeg[3]) == 0xE0)
        at = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    if (at > jpeg.size())
        return jpeg;
    return jpeg.left(at) + segment + jpeg.mid(at);
}

bool CarryExif(const QString &source, const QString &target, QString *reason)
{
    return CarryMetadata(ReadSourceMetadata(source), target, QStringLiteral("jpg"), reason);
}
} // namespace Engine
