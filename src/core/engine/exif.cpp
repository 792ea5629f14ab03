#include "exif.h"

#include "containers.h"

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
        if (marker != 0xE1 || bodySize < 6 || file.peek(6) != QByteArrayView("Exif\0\0", 6))
            return true;
        const QByteArray body = file.read(bodySize);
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
    constexpr qsizetype tiff = 4 + 6; // marker, length, "Exif\0\0"
    TTiffHeader header;
    if (!ReadTiffHeader(QByteArrayView(segment).sliced(std::min(tiff, segment.size())), header) ||
        header.FirstDirectory < 8)
        return;
    TTiffNumbers numbers{segment, tiff, header.BigEndian};
    QList<TTiffEntry> entries;
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return;
    for (const TTiffEntry &entry : entries) {
        if (entry.Tag == 0x0112 && entry.Type == 3 && numbers.Holds(entry.At, 2)) {
            segment[tiff + entry.At] = header.BigEndian ? char(0) : char(1);
            segment[tiff + entry.At + 1] = header.BigEndian ? char(1) : char(0);
            return;
        }
    }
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
    QByteArray exif = ExifSegmentOf(source);
    if (exif.isEmpty())
        return true;
    SetOrientationNormal(exif);
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite)) {
        *reason = QStringLiteral("the JPEG could not be read back");
        return false;
    }
    const QByteArray whole = WithSegment(file.readAll(), exif);
    if (!file.seek(0) || file.write(whole) != whole.size() || !file.flush()) {
        *reason = QStringLiteral("no space left on device");
        return false;
    }
    return true;
}
} // namespace Engine
