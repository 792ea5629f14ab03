#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A picture's metadata (EXIF and XMP) read from the container of any source
// format that carries it, and put into the outputs whose writer leaves it
// out: the JPEG encoder writes none, the image tool's TIFF writer no EXIF,
// and it reads none from a TIFF or a PNG whose EXIF comes after the pixels.
namespace Engine
{
struct TSourceMetadata {
    QByteArray Exif;     // a TIFF structure, without a JPEG's "Exif\0\0"; empty: none
    QByteArray Xmp;      // the XMP packet; empty: none
    bool Turned = false; // a HEIF container turns or mirrors the picture itself (its
                         // decoder does that; the EXIF orientation only tells of it)
};

// The metadata of the file at path, a JPEG, PNG, WEBP, HEIF (HEIC, AVIF)
// or TIFF by its first bytes; empty for any other file, or where the
// metadata cannot be read.
TSourceMetadata ReadSourceMetadata(const QString &path);

// The metadata of a HEIF file's bytes (its "meta" box: the Exif item and
// an XMP item; whether its pictures are turned).
TSourceMetadata HeifMetadata(QByteArrayView file);

// The orientation tag (1 to 8) of EXIF data; 0 when it has none.
int ExifOrientation(const QByteArray &exif);

// png or webp (a file's bytes) with the EXIF data (its orientation set to
// normal) and the XMP packet added where it has none of its own. Empty
// when the file cannot be read as that format.
QByteArray PngWithMetadata(const QByteArray &png, const TSourceMetadata &metadata);
QByteArray WebpWithMetadata(const QByteArray &webp, const TSourceMetadata &metadata);

// Puts the metadata into the output file target, by its extension (jpg,
// tiff, png, webp; any other is left as it is). Nothing to carry is no
// failure; on failure returns false with a short reason.
bool CarryMetadata(const TSourceMetadata &metadata, const QString &target, const QString &extension,
                   QString *reason);
} // namespace Engine
