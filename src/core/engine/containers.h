#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSize>

#include <functional>

class QIODevice;

// The headers of TIFF, PNG and JPEG files, read in one place for everything
// that looks inside them.
namespace Engine
{
// The header of a classic TIFF: exactly "II*\0" (little-endian) or "MM\0*"
// (big-endian), then the offset of the first directory.
struct TTiffHeader {
    bool BigEndian = false;
    quint32 FirstDirectory = 0;
};

// False when bytes does not start with such a header, all eight bytes.
bool ReadTiffHeader(QByteArrayView bytes, TTiffHeader &header);

// Numbers of a TIFF structure held in memory, in its byte order. Offsets are
// counted from the structure's start, which lies at Origin in Data (after
// the "Exif\0\0" of a JPEG segment; negative when Data holds only a later
// part of a file). Reading outside Data gives 0 and clears Ok.
struct TTiffNumbers {
    QByteArrayView Data;
    qint64 Origin = 0;
    bool BigEndian = false;
    bool Ok = true;

    bool Holds(qint64 at, qint64 size) const;
    quint32 Read(qint64 at, int size);
    quint16 U16(qint64 at) { return quint16(Read(at, 2)); }
    quint32 U32(qint64 at) { return Read(at, 4); }
    // The bytes at at, as stored.
    QByteArray Bytes(qint64 at, qint64 size) const;
};

// The bytes of one value of a field type; 0 for a type not known here.
int TiffTypeSize(quint16 type);

// One directory entry.
struct TTiffEntry {
    quint16 Tag = 0;
    quint16 Type = 0;
    quint32 Count = 0;
    qint64 Size = 0; // of all its values; 0 for an unknown type
    qint64 At = 0;   // where its values start: inside the entry when they fit in 4 bytes

    bool Whole() const { return Type == 3 || Type == 4; } // SHORT or LONG
};

// The entries of the directory at offset, in stored order, and the offset of
// the directory after it when next is given. False when the directory runs
// past the data or claims more than 1000 entries; where the entries' values
// lie is not checked here.
bool ReadTiffDirectory(TTiffNumbers &numbers, qint64 offset, QList<TTiffEntry> &entries,
                       quint32 *next = nullptr);

// The index-th value of a SHORT or LONG entry (0 for another type).
quint32 TiffWholeValue(TTiffNumbers &numbers, const TTiffEntry &entry, quint32 index = 0);

// The picture size in the first directory of the TIFF file on device (from
// its start); invalid when unreadable.
QSize TiffSize(QIODevice &device);

// Whether head starts with the eight bytes of the PNG signature.
bool IsPngSignature(QByteArrayView head);

// The picture size in the IHDR chunk right after a PNG's signature, each
// side at most INT_MAX; invalid when head holds no such chunk (or a side 0).
QSize PngSize(QByteArrayView head);

// The frame header of a JPEG: its SOFn marker, size and component count.
struct TJpegFrame {
    quint8 Marker = 0;
    int Width = 0;
    int Height = 0;
    int Components = 0;
};

// Walks the marker segments of the JPEG on device, from its start, calling
// visit(marker, bodySize) with the device at the segment's body, until visit
// returns false: true then. False when there is no start marker, or the
// walk reaches a scan, the end or a broken marker first.
bool WalkJpegSegments(QIODevice &device, const std::function<bool(quint8 marker, qint64 bodySize)> &visit);

// The frame header of the JPEG on device, from its start; seen, when given,
// is called for every segment before it as visit is above. False when the
// markers do not get as far as a whole frame header.
bool ReadJpegFrame(QIODevice &device, TJpegFrame &frame,
                   const std::function<void(quint8 marker, qint64 bodySize)> &seen = {});
} // namespace Engine
