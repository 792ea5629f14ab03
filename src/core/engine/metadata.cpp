/*
 * Reads the Exif and XMP blocks of a source image (JPEG, PNG, WEBP, HEIF or TIFF) and writes them
 * into an output file (JPEG, TIFF, PNG or WEBP) once the image tool has written it.
 * ReadSourceMetadata looks at the first 16 bytes to pick a format. It walks JPEG segments straight
 * from the open file and parses every other format from a view of the whole file. HEIF parsing
 * finds the "meta" box, fills a map of items from "iinf", adds their locations from "iloc", then
 * joins each item's pieces. CarryMetadata reads the output back, builds a copy with the metadata
 * added (PNG and WEBP only when the output lacks it), and rewrites it from the start.
 */
#include "metadata.h"

#include "containers.h"
#include "exif.h"
#include "tiffexif.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <utility>

namespace Engine
{
namespace
{
// Metadata larger than this is not read (a file's whole "meta" box or
// chunk, or the pieces of an Exif item together).
constexpr qint64 metadataBound = 16 << 20;

// Built with an explicit size so the two NUL bytes are part of the prefix that startsWith
// compares.
const QByteArray exifHead("Exif\0\0", 6);
// The iTXt keyword together with its NUL separator, so a prefix match covers the whole keyword and
// not a longer one.
const QByteArray pngXmpKey("XML:com.adobe.xmp\0", 18);

// Always returns a copy, stripped of the six-byte prefix only when it is present.
QByteArray withoutExifHead(QByteArrayView bytes)
{
    return (bytes.startsWith(exifHead) ? bytes.sliced(6) : bytes).toByteArray();
}

// Only APP1 segments are inspected, and the first Exif and the first XMP segment win because each
// field is filled only while still empty.
void readJpeg(QFile &file, TSourceMetadata &metadata)
{
    static const QByteArray xmpHead("http://ns.adobe.com/xap/1.0/\0", 29);
    WalkJpegSegments(file, [&](quint8 marker, qint64 bodySize) {
        if (marker != 0xE1)
            return true;
        // peek classifies the segment without consuming it, so the read below starts at the same
        // point.
        const QByteArray head = file.peek(xmpHead.size());
        const bool exif = head.startsWith(exifHead) && metadata.Exif.isEmpty();
        const bool xmp = head == xmpHead && metadata.Xmp.isEmpty();
        if (exif || xmp) {
            const QByteArray body = file.read(bodySize);
            // A short read leaves the field empty, so a later APP1 segment of the same kind can
            // still fill it.
            if (body.size() == bodySize)
                (exif ? metadata.Exif : metadata.Xmp) = body.mid(exif ? exifHead.size() : xmpHead.size());
        }
        return true;
    });
}

// The text of an uncompressed iTXt chunk holding XMP: keyword, compression
// flag and method, language and translated keyword come first.
QByteArray pngXmp(QByteArrayView data)
{
    // The byte after the keyword is the compression flag, and only 0 (uncompressed) is accepted.
    if (!data.startsWith(pngXmpKey) || data.size() < pngXmpKey.size() + 2 || data[pngXmpKey.size()] != 0)
        return QByteArray();
    // Skips the compression flag and method, then the loop skips the language tag and the
    // translated keyword, each ended by NUL. Example: key(18) + "\0\0" + "\0" + "\0" + text leaves
    // at on offset 22. A string with no NUL makes find return end, so at becomes end + 1 and the
    // result is empty.
    const char *at = data.data() + pngXmpKey.size() + 2;
    const char *end = data.data() + data.size();
    for (int skip = 0; skip < 2 && at < end; ++skip)
        at = std::find(at, end, '\0') + 1;
    return at <= end ? QByteArray(at, end - at) : QByteArray();
}

// Calls visit(type, data) for each chunk of a PNG (after the signature) or
// of a WEBP (after the RIFF header) until it returns false or the chunks
// run out.
template <typename Visit> void walkChunks(QByteArrayView file, bool png, Visit visit)
{
    // Chunks start after the 8-byte PNG signature or after "RIFF", the size and "WEBP" (12 bytes).
    qint64 at = png ? 8 : 12;
    // Per-chunk overhead: length, type and CRC for PNG (12 bytes); four-character code and size
    // for RIFF (8 bytes).
    const qint64 frame = png ? 12 : 8;
    while (at + frame <= file.size()) {
        // In PNG the length comes before the type; in RIFF the size follows the code.
        const quint32 size = png ? qFromBigEndian<quint32>(file.data() + at)
                                 : qFromLittleEndian<quint32>(file.data() + at + 4);
        // Written as a subtraction so that at + frame + size cannot overflow; a chunk that
        // overruns the buffer ends the walk.
        if (size > file.size() - at - frame)
            return;
        // The data starts at at + 8 in both layouts; only where the type sits differs.
        if (!visit(file.sliced(png ? at + 4 : at, 4), file.sliced(at + 8, size)))
            return;
        // RIFF chunks are padded to an even size: a 5-byte WEBP chunk advances 8 + 5 + 1 = 14
        // bytes. A PNG step includes the CRC through frame.
        at += frame + size + (png ? 0 : size & 1);
    }
}

void readChunks(QByteArrayView file, bool png, TSourceMetadata &metadata)
{
    // A non-XMP iTXt chunk makes pngXmp return empty, so Xmp stays empty and later iTXt chunks are
    // still tried.
    walkChunks(file, png, [&](QByteArrayView type, QByteArrayView data) {
        if (type == QByteArrayView(png ? "eXIf" : "EXIF") && metadata.Exif.isEmpty())
            metadata.Exif = withoutExifHead(data);
        else if (png && type == QByteArrayView("iTXt") && metadata.Xmp.isEmpty())
            metadata.Xmp = pngXmp(data);
        else if (!png && type == QByteArrayView("XMP ") && metadata.Xmp.isEmpty())
            metadata.Xmp = data.toByteArray();
        // A PNG stops at IEND; a WEBP is walked to its last whole chunk.
        return !(png && type == QByteArrayView("IEND"));
    });
}

// A box of an ISO base media file (HEIF): its type and its body.
struct TBox {
    // Views into the caller's buffer; they own nothing and are valid only while those bytes live.
    QByteArrayView Type;
    QByteArrayView Body;
};

// The boxes one after another in bytes.
QList<TBox> boxesIn(QByteArrayView bytes)
{
    QList<TBox> boxes;
    qint64 at = 0;
    // The cap of 10000 bounds the list on files made of many tiny boxes.
    while (at + 8 <= bytes.size() && boxes.size() < 10000) {
        quint64 size = qFromBigEndian<quint32>(bytes.data() + at);
        qint64 head = 8;
        // Size 1 means a 64-bit size follows the type. If those 8 bytes are missing, size stays 1,
        // which is below the 8-byte head, and the walk stops.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = qFromBigEndian<quint64>(bytes.data() + at + 8);
            head = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the bytes.
            size = quint64(bytes.size() - at);
        }
        // A size below the head would not move past the box's own header, so this stops the walk
        // rather than looping.
        if (size < quint64(head) || size > quint64(bytes.size() - at))
            break;
        boxes << TBox{bytes.sliced(at + 4, 4), bytes.sliced(at + head, qint64(size) - head)};
        at += qint64(size);
    }
    return boxes;
}

// Big-endian numbers of 0 to 8 bytes read one after another; reading past
// the end gives 0 and clears Ok.
struct TReader {
    QByteArrayView Data;
    qint64 At = 0;
    bool Ok = true;

    // Size 0 reads nothing and returns 0, which is how absent fields (base offset or index of size
    // 0) are skipped. A failed read does not move At, and nothing sets Ok back to true.
    quint64 Read(int size)
    {
        if (At + size > Data.size()) {
            Ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | quint8(Data[At + i]);
        At += size;
        return value;
    }
    QByteArrayView Bytes(qint64 size)
    {
        if (At + size > Data.size()) {
            Ok = false;
            return QByteArrayView();
        }
        At += size;
        return Data.sliced(At - size, size);
    }
    // Returns the bytes up to the next NUL and moves past it. It never clears Ok itself; a missing
    // NUL puts At one past the end, so the next Read or Bytes call fails.
    QByteArrayView Text()
    {
        const char *start = Data.data() + std::min(At, qint64(Data.size()));
        const char *end = std::find(start, Data.data() + Data.size(), '\0');
        At += (end - start) + 1;
        return QByteArrayView(start, end - start);
    }
};

// An item of the "meta" box: its type ("Exif", "mime"), content type and
// the pieces of its data (offset, length) in the file or, by construction
// method 1, in the box's "idat".
struct TItem {
    QByteArray Type;
    QByteArray ContentType;
    bool InIdat = false;
    // Offsets already include the item's base offset; a length of 0 means to the end of the
    // source.
    QList<std::pair<quint64, quint64>> Extents;
};

void readItemInfos(QByteArrayView body, std::map<quint32, TItem> &items)
{
    TReader reader{body};
    const int version = int(reader.Read(1));
    reader.Read(3);
    // 16-bit for version 0, else 32-bit.
    reader.Read(version == 0 ? 2 : 4); // the entry count: the boxes tell
    for (const TBox &box : boxesIn(body.sliced(std::min<qint64>(reader.At, body.size())))) {
        TReader entry{box.Body};
        const int entryVersion = int(entry.Read(1));
        entry.Read(3);
        // Only "infe" entries of version 2 or later carry an item type, so older ones are skipped.
        if (box.Type != QByteArrayView("infe") || entryVersion < 2)
            continue;
        // The item ID is 16-bit in version 2 and 32-bit from version 3.
        const auto id = quint32(entry.Read(entryVersion == 2 ? 2 : 4));
        entry.Read(2); // protection index
        // operator[] creates the item even if the later reads fail, and a repeated ID overwrites
        // the same entry.
        TItem &item = items[id];
        item.Type = entry.Bytes(4).toByteArray();
        entry.Text(); // the item's name
        // Ok is checked so a truncated entry does not read a content type from garbage.
        if (entry.Ok && item.Type == "mime")
            item.ContentType = entry.Text().toByteArray();
    }
}

void readItemLocations(QByteArrayView body, std::map<quint32, TItem> &items)
{
    TReader reader{body};
    const int version = int(reader.Read(1));
    reader.Read(3);
    // Each byte holds two 4-bit sizes in bytes. Example: 0x44 gives 4-byte offsets and lengths;
    // 0x00 in the second byte gives no base offset and no index.
    const int sizes = int(reader.Read(1)), more = int(reader.Read(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    // Only versions 1 and 2 have an extent index and a construction method.
    const int indexSize = version == 1 || version == 2 ? more & 15 : 0;
    const quint32 count = quint32(reader.Read(version < 2 ? 2 : 4));
    // The loop stops at the first failed read.
    for (quint32 i = 0; i < count && reader.Ok; ++i) {
        const auto id = quint32(reader.Read(version < 2 ? 2 : 4));
        const int method = version == 1 || version == 2 ? int(reader.Read(2) & 15) : 0;
        reader.Read(2); // data reference
        const quint64 base = reader.Read(baseSize);
        const int extents = int(reader.Read(2));
        TItem located;
        located.InIdat = method == 1;
        for (int e = 0; e < extents && reader.Ok; ++e) {
            reader.Read(indexSize);
            const quint64 offset = reader.Read(offsetSize);
            // The offset is read on its own line so it is taken from the stream before the length.
            located.Extents << std::pair{base + offset, reader.Read(lengthSize)};
        }
        const auto known = items.find(id);
        // Only items already named in "iinf" get locations, and only methods 0 (file) and 1
        // ("idat") are kept. A repeated ID keeps the last entry.
        if (reader.Ok && known != items.end() && method <= 1) {
            known->second.InIdat = located.InIdat;
            known->second.Extents = located.Extents;
        }
    }
}

// An item's data, its pieces put together; empty when any lies outside
// the file (or the "idat") or all are larger than the bound.
QByteArray itemData(const TItem &item, QByteArrayView file, QByteArrayView idat)
{
    const QByteArrayView from = item.InIdat ? idat : file;
    QByteArray data;
    // Example: extent (100, 0) in a 1000-byte source takes the last 900 bytes.
    for (const auto &[offset, length] : item.Extents) {
        if (offset > quint64(from.size()))
            return QByteArray();
        // Length 0: to the end.
        const quint64 size = length ? length : quint64(from.size()) - offset;
        // metadataBound limits the running total of all pieces. The subtraction avoids overflow of
        // offset + length.
        if (size > quint64(from.size()) - offset || data.size() + qint64(size) > metadataBound)
            return QByteArray();
        data += from.sliced(qsizetype(offset), qsizetype(size)).toByteArray();
    }
    return data;
}

// The EXIF data of an Exif item: the offset of its TIFF header, then
// (mostly "Exif\0\0" and) the TIFF structure.
QByteArray exifItem(QByteArrayView data)
{
    if (data.size() < 4)
        return QByteArray();
    // The first four big-endian bytes give how many bytes lie between them and the TIFF header.
    const quint32 skip = qFromBigEndian<quint32>(data.data());
    TTiffHeader header;
    // When ReadTiffHeader accepts the bytes at 4 + skip, those are used. Otherwise the data after
    // the four bytes is used, stripped of "Exif\0\0" if present.
    if (skip <= data.size() - 4 && ReadTiffHeader(data.sliced(4 + skip), header))
        return data.sliced(4 + skip).toByteArray();
    return withoutExifHead(data.sliced(4));
}

// The whole file, mapped where the system can, else read when it is small.
QByteArrayView wholeFile(QFile &file, QByteArray &read)
{
    if (file.size() <= 0)
        return QByteArrayView();
    // A mapping stays valid while file is open, so callers use the view before file goes out of
    // scope.
    if (const uchar *mapped = file.map(0, file.size()))
        return QByteArrayView(mapped, file.size());
    // Unmappable files are read only up to 64 MiB (4 × metadataBound). seek(0) makes the read
    // start at the beginning; read owns the bytes the returned view points to.
    if (file.size() > 4 * metadataBound || !file.seek(0))
        return QByteArrayView();
    read = file.readAll();
    return read;
}

quint32 crc32(QByteArrayView bytes)
{
    // Bitwise CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunks use, computed without
    // a table.
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

QByteArray pngChunk(QByteArrayView type, QByteArrayView data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type.toByteArray() + data.toByteArray();
    QByteArray crc(4, '\0');
    // The CRC covers type and data, so the 4-byte length is sliced off first.
    qToBigEndian<quint32>(crc32(QByteArrayView(chunk).sliced(4)), crc.data());
    return chunk + crc;
}

QByteArray webpChunk(QByteArrayView type, QByteArrayView data)
{
    // The size field counts only the data; the pad byte added below to reach an even length is not
    // counted.
    QByteArray chunk = type.toByteArray() + QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), chunk.data() + 4);
    chunk += data.toByteArray();
    if (chunk.size() % 2)
        chunk.append('\0');
    return chunk;
}

QByteArray uprightExif(const QByteArray &exif)
{
    // Works on a copy so the caller's Exif is left unchanged.
    QByteArray upright = exif;
    SetTiffOrientationNormal(upright, 0);
    return upright;
}

// The extended header a simple (lossy VP8 or lossless VP8L) WEBP lacks, for
// its picture of the first chunk's data: flags, then the canvas size less one.
QByteArray webpExtendedHeader(QByteArrayView type, QByteArrayView data)
{
    quint32 width = 0, height = 0;
    quint8 flags = 0;
    if (type == QByteArrayView("VP8 ") && data.size() >= 10 && data.sliced(3, 3) == QByteArrayView("\x9d\x01\x2a")) {
        // The top two bits of each 16-bit field are masked off, leaving the 14-bit dimensions.
        width = qFromLittleEndian<quint16>(data.data() + 6) & 0x3FFF;
        height = qFromLittleEndian<quint16>(data.data() + 8) & 0x3FFF;
    } else if (type == QByteArrayView("VP8L") && data.size() >= 5 && quint8(data[0]) == 0x2F) {
        const quint32 bits = qFromLittleEndian<quint32>(data.data() + 1);
        // VP8L stores width − 1 and height − 1 in 14 bits each. Example: low bits 99 give a width
        // of 100.
        width = (bits & 0x3FFF) + 1;
        height = (bits >> 14 & 0x3FFF) + 1;
        flags = bits >> 28 & 1 ? 0x10 : 0; // the alpha hint
    }
    // An unrecognised first chunk or a zero dimension yields an empty header, which makes
    // WebpWithMetadata give up.
    if (width == 0 || height == 0)
        return QByteArray();
    QByteArray header(10, '\0');
    header[0] = char(flags);
    for (int i = 0; i < 3; ++i) {
        // Each dimension is stored less one as 24-bit little-endian: width 100 becomes 0x63, 0, 0.
        header[4 + i] = char((width - 1) >> (8 * i));
        header[7 + i] = char((height - 1) >> (8 * i));
    }
    return header;
}
} // namespace

TSourceMetadata ReadSourceMetadata(const QString &path)
{
    TSourceMetadata metadata;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return metadata;
    const QByteArray head = file.peek(16);
    // JPEG is read segment by segment from the file; every other format needs the whole file in
    // memory.
    if (head.startsWith("\xFF\xD8")) {
        readJpeg(file, metadata);
        return metadata;
    }
    QByteArray read;
    const QByteArrayView whole = wholeFile(file, read);
    TTiffHeader tiff;
    if (IsPngSignature(head))
        readChunks(whole, true, metadata);
    else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        readChunks(whole, false, metadata);
    else if (head.mid(4, 4) == "ftyp")
        metadata = HeifMetadata(whole);
    else if (ReadTiffHeader(head, tiff))
        metadata.Exif = ExifOfTiff(whole, &metadata.Xmp);
    // Any other format, or a file that cannot be opened, gives empty metadata.
    return metadata;
}

TSourceMetadata HeifMetadata(QByteArrayView file)
{
    TSourceMetadata metadata;
    QByteArrayView meta;
    for (const TBox &box : boxesIn(file))
        if (box.Type == QByteArrayView("meta")) {
            meta = box.Body;
            break;
        }
    // The "meta" box is a full box, so it needs its 4-byte version and flags; larger boxes are not
    // parsed.
    if (meta.size() < 4 || meta.size() > metadataBound)
        return metadata;
    std::map<quint32, TItem> items;
    QByteArrayView idat;
    const QList<TBox> children = boxesIn(meta.sliced(4)); // after version and flags
    // "iinf" gets a pass of its own because readItemLocations only fills items already known, and
    // "iloc" may come first.
    for (const TBox &box : children)
        if (box.Type == QByteArrayView("iinf"))
            readItemInfos(box.Body, items);
    for (const TBox &box : children) {
        if (box.Type == QByteArrayView("iloc"))
            readItemLocations(box.Body, items);
        else if (box.Type == QByteArrayView("idat"))
            idat = box.Body;
        // Turned is set when any property in "ipco" is a rotation or mirror, whichever item it
        // belongs to.
        for (const TBox &properties : box.Type == QByteArrayView("iprp") ? boxesIn(box.Body) : QList<TBox>())
            for (const TBox &property :
                 properties.Type == QByteArrayView("ipco") ? boxesIn(properties.Body) : QList<TBox>())
                metadata.Turned = metadata.Turned || property.Type == QByteArrayView("irot") ||
                                  property.Type == QByteArrayView("imir");
    }
    // std::map visits items in ascending ID order, so the lowest-numbered Exif and XMP items win.
    for (const auto &[id, item] : items) {
        if (item.Type == "Exif" && metadata.Exif.isEmpty())
            metadata.Exif = exifItem(itemData(item, file, idat));
        else if (item.Type == "mime" && item.ContentType == "application/rdf+xml" && metadata.Xmp.isEmpty())
            metadata.Xmp = itemData(item, file, idat);
    }
    return metadata;
}

int ExifOrientation(const QByteArray &exif)
{
    TTiffHeader header;
    if (!ReadTiffHeader(exif, header))
        return 0;
    TTiffNumbers numbers{exif, 0, header.BigEndian};
    QList<TTiffEntry> entries;
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return 0;
    for (const TTiffEntry &entry : entries)
        if (entry.Tag == 0x0112 && entry.Type == 3 && entry.Count >= 1) {
            const quint32 value = TiffWholeValue(numbers, entry);
            // Values outside 1 to 8, or a failed read, give 0 just like a missing tag.
            return numbers.Ok && value >= 1 && value <= 8 ? int(value) : 0;
        }
    return 0;
}

QByteArray PngWithMetadata(const QByteArray &png, const TSourceMetadata &metadata)
{
    // Returns empty when PngSize finds no size, so CarryMetadata leaves the file alone.
    if (PngSize(png).isEmpty())
        return QByteArray();
    bool hasExif = false, hasXmp = false;
    walkChunks(png, true, [&](QByteArrayView type, QByteArrayView data) {
        // The image tool writes EXIF as eXIf, or in a text chunk of its own.
        hasExif = hasExif || type == QByteArrayView("eXIf") ||
                  (type != QByteArrayView("IDAT") && data.startsWith("Raw profile type exif"));
        hasXmp = hasXmp || (type == QByteArrayView("iTXt") && data.startsWith(pngXmpKey)) ||
                 (type != QByteArrayView("IDAT") && data.startsWith("Raw profile type xmp"));
        return true;
    });
    QByteArray added;
    if (!hasExif && !metadata.Exif.isEmpty())
        added += pngChunk("eXIf", uprightExif(metadata.Exif));
    if (!hasXmp && !metadata.Xmp.isEmpty())
        added += pngChunk("iTXt", pngXmpKey + QByteArray(4, '\0') + metadata.Xmp);
    // Right after the header chunk (signature, length, type, 13 bytes, CRC),
    // before the pixels, where every reader looks.
    return QByteArray(png).insert(8 + 25, added);
}

QByteArray WebpWithMetadata(const QByteArray &webp, const TSourceMetadata &metadata)
{
    // 20 bytes ensure the first chunk's header at offsets 12 to 19 is present.
    if (webp.size() < 20 || !webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP")
        return QByteArray();
    bool hasExif = false, hasXmp = false;
    walkChunks(webp, false, [&](QByteArrayView type, QByteArrayView) {
        hasExif = hasExif || type == QByteArrayView("EXIF");
        hasXmp = hasXmp || type == QByteArrayView("XMP ");
        return true;
    });
    const bool exif = !hasExif && !metadata.Exif.isEmpty();
    const bool xmp = !hasXmp && !metadata.Xmp.isEmpty();
    if (!exif && !xmp)
        return webp;
    QByteArray whole = webp;
    // The flags of the extended header say which chunks follow; a simple
    // file gets such a header first.
    if (whole.mid(12, 4) != "VP8X") {
        // Size of the first chunk, clamped below to the bytes actually present.
        const quint32 size = qFromLittleEndian<quint32>(whole.constData() + 16);
        const QByteArray header =
            webpExtendedHeader(QByteArrayView(whole).sliced(12, 4),
                               QByteArrayView(whole).sliced(20, std::min<qsizetype>(size, whole.size() - 20)));
        if (header.isEmpty())
            return QByteArray();
        // The new 18-byte VP8X chunk goes before the image chunk, so offset 20 is its flags byte
        // in both cases.
        whole.insert(12, webpChunk("VP8X", header));
    }
    // Flag 0x08 announces Exif and 0x04 XMP; the chunks themselves are appended at the end.
    whole[20] = char(quint8(whole[20]) | (exif ? 0x08 : 0) | (xmp ? 0x04 : 0));
    if (exif)
        whole += webpChunk("EXIF", uprightExif(metadata.Exif));
    if (xmp)
        whole += webpChunk("XMP ", metadata.Xmp);
    // The RIFF size counts everything after "RIFF" and itself. Example: a 1000-byte simple file
    // with 200 bytes of Exif grows by 18 + 208 to 1226, giving 1218.
    qToLittleEndian<quint32>(quint32(whole.size() - 8), whole.data() + 4);
    return whole;
}

// reason must point to a string whenever a failure path can be reached.
bool CarryMetadata(const TSourceMetadata &metadata, const QString &target, const QString &extension,
                   QString *reason)
{
    if (metadata.Exif.isEmpty() && metadata.Xmp.isEmpty())
        return true;
    QFile file(target);
    // ReadWrite is needed both to read the output back and to overwrite it in place.
    if (!file.open(QIODevice::ReadWrite)) {
        *reason = QStringLiteral("the output could not be read back");
        return false;
    }
    const QByteArray written = file.readAll();
    QByteArray whole;
    // Other extensions leave whole empty and succeed without touching the file.
    if (extension == QLatin1String("jpg"))
        whole = WithSegment(written, MetadataSegments(metadata));
    else if (extension == QLatin1String("tiff"))
        whole = WithMetadataDirectories(written, metadata.Exif, metadata.Xmp);
    else if (extension == QLatin1String("png"))
        whole = PngWithMetadata(written, metadata);
    else if (extension == QLatin1String("webp"))
        whole = WebpWithMetadata(written, metadata);
    // A file this cannot read is left as the tool wrote it; metadata only
    // ever adds bytes, so writing from the start leaves nothing stale.
    if (whole.isEmpty() || whole == written)
        return true;
    // A short write or failed flush is reported as a full device.
    if (!file.seek(0) || file.write(whole) != whole.size() || !file.flush()) {
        *reason = QStringLiteral("no space left on device");
        return false;
    }
    return true;
}
} // namespace Engine
