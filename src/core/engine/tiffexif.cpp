#include "tiffexif.h"

#include "containers.h"
#include "exif.h"
#include "metadata.h"

#include <QFile>
#include <QList>

#include <algorithm>

namespace Engine
{
namespace
{
constexpr quint16 exifPointer = 0x8769;
constexpr quint16 gpsPointer = 0x8825;
constexpr quint16 interopPointer = 0xA005;
constexpr quint16 xmpTag = 700;
// The camera's own tags of a first directory: description, make, model,
// software, date, artist, copyright.
const QList<quint16> cameraTags{0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};

// One directory entry, its value in the byte order it will be written in.
struct TEntry {
    quint16 Tag = 0;
    quint16 Type = 0;
    quint32 Count = 0;
    QByteArray Value;
};

// The unit turned when the byte order changes: a rational is two longs.
int unitSize(quint16 type)
{
    return type == 5 || type == 10 ? 4 : TiffTypeSize(type);
}

// The entries of the directory at offset, their values in the byte order
// they will be written in; next: the offset of the one after.
bool readDirectory(TTiffNumbers &numbers, quint32 offset, bool targetBig, QList<TEntry> &entries,
                   quint32 *next)
{
    QList<TTiffEntry> stored;
    if (!ReadTiffDirectory(numbers, offset, stored, next))
        return false;
    for (const TTiffEntry &field : stored) {
        if (field.Size <= 0 || field.Size > (1 << 20))
            continue; // an unknown type or a broken entry is left out
        if (!numbers.Holds(field.At, field.Size))
            return false;
        TEntry entry{field.Tag, field.Type, field.Count, numbers.Bytes(field.At, field.Size)};
        const int unit = unitSize(entry.Type);
        for (qsizetype u = 0; numbers.BigEndian != targetBig && unit > 1 && u < entry.Value.size(); u += unit)
            std::reverse(entry.Value.begin() + u, entry.Value.begin() + u + unit);
        entries << entry;
    }
    return true;
}

void append(QByteArray &bytes, quint32 value, int size, bool big)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char(value >> (8 * (big ? size - 1 - i : i)) & 0xFF));
}

// The directory entries placed at file offset at (even), followed by their
// longer values, with next as the offset of the directory after it.
QByteArray writeDirectory(QList<TEntry> entries, quint32 at, bool big, quint32 next)
{
    std::sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) { return a.Tag < b.Tag; });
    QByteArray head, values;
    const quint32 valuesAt = at + 2 + 12 * quint32(entries.size()) + 4;
    append(head, quint32(entries.size()), 2, big);
    for (const TEntry &entry : entries) {
        append(head, entry.Tag, 2, big);
        append(head, entry.Type, 2, big);
        append(head, entry.Count, 4, big);
        if (entry.Value.size() <= 4) {
            head += entry.Value + QByteArray(4 - entry.Value.size(), '\0');
            continue;
        }
        append(head, valuesAt + quint32(values.size()), 4, big);
        values += entry.Value;
        if (values.size() % 2)
            values.append('\0');
    }
    append(head, next, 4, big);
    return head + values;
}

TEntry pointer(quint16 tag, quint32 offset, bool big)
{
    TEntry entry{tag, 4, 1, QByteArray()};
    append(entry.Value, offset, 4, big);
    return entry;
}

// The sub-directory a pointer entry of entries leads to, read into sub.
bool readSub(TTiffNumbers &numbers, const QList<TEntry> &entries, quint16 tag, bool targetBig,
             QList<TEntry> &sub)
{
    for (const TEntry &entry : entries)
        if (entry.Tag == tag && entry.Value.size() == 4) {
            TTiffNumbers value{entry.Value, 0, targetBig};
            return readDirectory(numbers, value.U32(0), targetBig, sub, nullptr);
        }
    return true;
}

// Appends the EXIF and GPS directories (where not empty) to whole, then
// first with pointers to them; returns where first lies.
quint32 appendDirectories(QByteArray &whole, QList<TEntry> first, const QList<TEntry> &exif,
                          const QList<TEntry> &gps, bool big, quint32 next)
{
    if (whole.size() % 2)
        whole.append('\0');
    const auto place = [&](quint16 tag, const QList<TEntry> &entries) {
        if (entries.isEmpty())
            return;
        first.removeIf([tag](const TEntry &entry) { return entry.Tag == tag; });
        first << pointer(tag, quint32(whole.size()), big);
        whole += writeDirectory(entries, quint32(whole.size()), big, 0);
    };
    place(exifPointer, exif);
    place(gpsPointer, gps);
    const quint32 firstAt = quint32(whole.size());
    whole += writeDirectory(first, firstAt, big, next);
    return firstAt;
}

bool hasTag(const QList<TEntry> &entries, quint16 tag)
{
    return std::any_of(entries.begin(), entries.end(), [tag](const TEntry &entry) { return entry.Tag == tag; });
}
} // namespace

QByteArray WithExifDirectories(const QByteArray &tiff, const QByteArray &segment)
{
    constexpr qsizetype exifStart = 4 + 6; // marker, length, "Exif\0\0"
    return WithMetadataDirectories(tiff, segment.mid(exifStart), QByteArray());
}

QByteArray WithMetadataDirectories(const QByteArray &tiff, const QByteArray &exifData, const QByteArray &xmp)
{
    TTiffHeader targetHeader, sourceHeader;
    const bool hasExif = !exifData.isEmpty();
    if (!ReadTiffHeader(tiff, targetHeader) || (hasExif && !ReadTiffHeader(exifData, sourceHeader)))
        return QByteArray();
    const bool big = targetHeader.BigEndian;
    TTiffNumbers target{tiff, 0, big};
    TTiffNumbers source{exifData, 0, sourceHeader.BigEndian};
    QList<TEntry> first, camera, exif, gps;
    quint32 next = 0;
    if (!readDirectory(target, targetHeader.FirstDirectory, big, first, &next) ||
        (hasExif && (!readDirectory(source, sourceHeader.FirstDirectory, big, camera, nullptr) ||
                     !readSub(source, camera, exifPointer, big, exif) ||
                     !readSub(source, camera, gpsPointer, big, gps))))
        return QByteArray();
    exif.removeIf([](const TEntry &entry) { return entry.Tag == interopPointer; });
    camera.removeIf([&first](const TEntry &entry) { return !cameraTags.contains(entry.Tag) || hasTag(first, entry.Tag); });
    const bool addXmp = !xmp.isEmpty() && !hasTag(first, xmpTag);
    if (exif.isEmpty() && gps.isEmpty() && camera.isEmpty() && !addXmp)
        return tiff;
    first += camera;
    if (addXmp)
        first << TEntry{xmpTag, 1, quint32(xmp.size()), xmp};
    // The new first directory goes to the end, so every page and pixel
    // stays where it was.
    QByteArray whole = tiff;
    const quint32 firstAt = appendDirectories(whole, first, exif, gps, big, next);
    QByteArray header;
    append(header, firstAt, 4, big);
    whole.replace(4, 4, header);
    return whole;
}

QByteArray ExifOfTiff(QByteArrayView file, QByteArray *xmp)
{
    TTiffHeader header;
    if (!ReadTiffHeader(file, header))
        return QByteArray();
    const bool big = header.BigEndian;
    TTiffNumbers numbers{file, 0, big};
    QList<TEntry> first, exif, gps;
    if (!readDirectory(numbers, header.FirstDirectory, big, first, nullptr) ||
        !readSub(numbers, first, exifPointer, big, exif) || !readSub(numbers, first, gpsPointer, big, gps))
        return QByteArray();
    for (const TEntry &entry : first)
        if (entry.Tag == xmpTag && xmp)
            *xmp = entry.Value;
    // The camera's tags and the orientation; the picture's own stay behind.
    first.removeIf([](const TEntry &entry) { return !cameraTags.contains(entry.Tag) && entry.Tag != 0x0112; });
    exif.removeIf([](const TEntry &entry) { return entry.Tag == interopPointer; });
    if (first.isEmpty() && exif.isEmpty() && gps.isEmpty())
        return QByteArray();
    QByteArray whole(big ? "MM\0*" : "II*\0", 4);
    append(whole, 8, 4, big);
    const quint32 firstAt = appendDirectories(whole, first, exif, gps, big, 0);
    QByteArray offset;
    append(offset, firstAt, 4, big);
    whole.replace(4, 4, offset);
    return whole;
}

bool CarryExifIntoTiff(const QString &source, const QString &target, QString *reason)
{
    return CarryMetadata(ReadSourceMetadata(source), target, QStringLiteral("tiff"), reason);
}
} // namespace Engine
