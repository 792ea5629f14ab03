/*
 * Reads picture sizes and layout from TIFF, PNG and JPEG headers without touching the pixels. TIFF
 * reading goes through TTiffNumbers, a bounds-checked view whose Ok flag stays cleared after the
 * first read outside its data, so callers check Ok once at the end. ReadTiffDirectory turns a
 * directory into entries that TiffWholeValue reads. JPEG reading is a walk over marker segments
 * that hands each body to a callback, which ReadJpegFrame and the EXIF code build on.
 */
#include "containers.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <iterator>

namespace Engine
{
namespace
{
// A size of two stored sides; invalid when either is 0.
QSize storedSize(quint32 width, quint32 height)
{
    if (width == 0 || height == 0)
        return QSize();
    // Sides above INT_MAX are clamped rather than wrapped negative; for example, a stored width of
    // 0x80000000 becomes INT_MAX.
    return QSize(int(std::min<quint32>(width, INT_MAX)), int(std::min<quint32>(height, INT_MAX)));
}

// Start of frame: every SOFn but DHT, JPG and DAC.
bool isFrameMarker(quint8 marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
} // namespace

bool ReadTiffHeader(QByteArrayView bytes, TTiffHeader &header)
{
    if (bytes.size() < 8)
        return false;
    const QByteArrayView order = bytes.first(4);
    if (order != QByteArrayView("II*\0", 4) && order != QByteArrayView("MM\0*", 4))
        return false;
    // The byte-order mark has already been checked, so its first byte alone decides the order.
    header.BigEndian = bytes[0] == 'M';
    header.FirstDirectory = header.BigEndian ? qFromBigEndian<quint32>(bytes.data() + 4)
                                             : qFromLittleEndian<quint32>(bytes.data() + 4);
    return true;
}

bool TTiffNumbers::Holds(qint64 at, qint64 size) const
{
    // Origin + at must itself be non-negative: with a negative Origin, an offset before the held
    // part fails even though at is non-negative.
    return at >= 0 && size >= 0 && Origin + at >= 0 && Origin + at + size <= Data.size();
}

quint32 TTiffNumbers::Read(qint64 at, int size)
{
    if (!Holds(at, size)) {
        Ok = false;
        return 0;
    }
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | quint8(Data[qsizetype(Origin + at + (BigEndian ? i : size - 1 - i))]);
    return value;
}

QByteArray TTiffNumbers::Bytes(qint64 at, qint64 size) const
{
    return Holds(at, size) ? Data.sliced(qsizetype(Origin + at), qsizetype(size)).toByteArray()
                           : QByteArray();
}

int TiffTypeSize(quint16 type)
{
    // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG,
    // SRATIONAL, FLOAT, DOUBLE, IFD.
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    // Types outside the table, including 0, map to 0, so such an entry's Size is 0.
    return type < std::size(sizes) ? sizes[type] : 0;
}

bool ReadTiffDirectory(TTiffNumbers &numbers, qint64 offset, QList<TTiffEntry> &entries, quint32 *next)
{
    const quint16 count = numbers.U16(offset);
    // The 1000-entry cap matches the 12006 bytes TiffSize reads: 2 for the count, 12 per entry and
    // 4 for the next offset.
    if (!numbers.Ok || count > 1000 || !numbers.Holds(offset + 2, qint64(count) * 12))
        return false;
    entries.clear();
    entries.reserve(count);
    for (quint16 i = 0; i < count; ++i) {
        const qint64 at = offset + 2 + qint64(i) * 12;
        TTiffEntry entry{numbers.U16(at), numbers.U16(at + 2), numbers.U32(at + 4), 0, at + 8};
        entry.Size = qint64(TiffTypeSize(entry.Type)) * entry.Count;
        // Values of 4 bytes or fewer stay inline at at + 8; longer ones are found through the
        // offset stored there.
        if (entry.Size > 4)
            entry.At = numbers.U32(at + 8);
        entries << entry;
    }
    if (next)
        *next = numbers.U32(offset + 2 + qint64(count) * 12);
    return numbers.Ok;
}

quint32 TiffWholeValue(TTiffNumbers &numbers, const TTiffEntry &entry, quint32 index)
{
    if (!entry.Whole())
        return 0;
    const int size = TiffTypeSize(entry.Type);
    return numbers.Read(entry.At + qint64(index) * size, size);
}

QSize TiffSize(QIODevice &device)
{
    TTiffHeader header;
    if (!device.seek(0) || !ReadTiffHeader(device.read(8), header) || !device.seek(header.FirstDirectory))
        return QSize();
    // Only the directory is read, not the pixels before or after it.
    const QByteArray directory = device.read(2 + 12 * 1000 + 4);
    // Origin is minus the directory offset, so file offsets index straight into the buffer. Values
    // stored before the directory fail Holds, which leaves Ok false and the size invalid.
    TTiffNumbers numbers{directory, -qint64(header.FirstDirectory), header.BigEndian};
    QList<TTiffEntry> entries;
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return QSize();
    quint32 width = 0, height = 0;
    for (const TTiffEntry &entry : entries) {
        // Tags 256 and 257 are ImageWidth and ImageLength. A count-1 SHORT or LONG sits inline, so
        // it lies within the buffer read.
        if (entry.Tag == 256)
            width = TiffWholeValue(numbers, entry);
        else if (entry.Tag == 257)
            height = TiffWholeValue(numbers, entry);
    }
    return numbers.Ok ? storedSize(width, height) : QSize();
}

bool IsPngSignature(QByteArrayView head)
{
    return head.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
}

QSize PngSize(QByteArrayView head)
{
    // Signature, the chunk's length and type, then width and height.
    if (head.size() < 24 || !IsPngSignature(head) || head.sliced(12, 4) != QByteArrayView("IHDR"))
        return QSize();
    return storedSize(qFromBigEndian<quint32>(head.data() + 16), qFromBigEndian<quint32>(head.data() + 20));
}

bool WalkJpegSegments(QIODevice &device, const std::function<bool(quint8 marker, qint64 bodySize)> &visit)
{
    if (device.read(2) != QByteArrayView("\xFF\xD8", 2))
        return false;
    for (int segments = 0; segments < 1000; ++segments) {
        QByteArray header = device.read(2);
        // Fill bytes may come before a marker.
        while (header == QByteArrayView("\xFF\xFF", 2))
            header = QByteArray("\xFF", 1) + device.read(1);
        if (header.size() < 2 || quint8(header[0]) != 0xFF)
            return false;
        const auto marker = quint8(header[1]);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        const QByteArray length = device.read(2);
        // The length counts its own two bytes, so a value below 2 cannot be valid. A length field
        // of 16 gives a bodySize of 14.
        if (length.size() < 2 || marker == 0xDA || marker == 0xD9 ||
            qFromBigEndian<quint16>(length.constData()) < 2)
            return false; // a scan or the end
        const qint64 body = device.pos();
        const qint64 bodySize = qFromBigEndian<quint16>(length.constData()) - 2;
        if (!visit(marker, bodySize))
            return true;
        // The seek uses the saved body start because visit may have read part of the body. A body
        // running past the device's end stops the walk.
        if (!device.seek(body + bodySize) || device.pos() > device.size())
            return false;
    }
    // Reaching 1000 segments without a stop counts as a broken file.
    return false;
}

bool ReadJpegFrame(QIODevice &device, TJpegFrame &frame,
                   const std::function<void(quint8 marker, qint64 bodySize)> &seen)
{
    bool found = false;
    const bool stopped = WalkJpegSegments(device, [&](quint8 marker, qint64 bodySize) {
        if (!isFrameMarker(marker)) {
            if (seen)
                seen(marker, bodySize);
            return true;
        }
        // Precision, height, width, then the component count.
        const QByteArray body = device.read(6);
        // A frame segment too short for its header still ends the walk, but found stays false, so
        // the call returns false.
        if (bodySize >= 6 && body.size() == 6) {
            frame.Marker = marker;
            frame.Height = qFromBigEndian<quint16>(body.constData() + 1);
            frame.Width = qFromBigEndian<quint16>(body.constData() + 3);
            frame.Components = quint8(body[5]);
            found = true;
        }
        return false;
    });
    return stopped && found;
}
} // namespace Engine
