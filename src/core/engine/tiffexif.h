#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// EXIF data carried from a source into a TIFF the image tool wrote (its
// TIFF writer leaves EXIF out), and read from a TIFF source (the image
// tool's reader keeps none of it for other formats).
namespace Engine
{
// tiff with the data of the APP1 "Exif" segment added: the EXIF and GPS
// directories, and the camera's own tags of the segment's first directory
// (description, make, model, software, date, artist, copyright) that tiff
// lacks. The new first directory goes to the end, so every page and pixel
// stays where it was. Empty when either cannot be read; tiff itself when
// the segment carries nothing.
QByteArray WithExifDirectories(const QByteArray &tiff, const QByteArray &segment);

// The same for EXIF data given as its TIFF structure (without "Exif\0\0";
// may be empty), and the XMP packet added as the first directory's XMP tag
// where tiff has none.
QByteArray WithMetadataDirectories(const QByteArray &tiff, const QByteArray &exif, const QByteArray &xmp);

// The EXIF data of a TIFF file's bytes, as a TIFF structure of its own: the
// camera's tags and the orientation of the first directory, with its EXIF
// and GPS directories; empty when it has none or cannot be read. xmp, when
// given, gets the first directory's XMP packet.
QByteArray ExifOfTiff(QByteArrayView file, QByteArray *xmp);

// Puts the EXIF data and XMP of the source (any format ReadSourceMetadata
// reads) into the TIFF file target. Nothing
// to carry is no failure; on failure returns false with a short reason.
bool CarryExifIntoTiff(const QString &source, const QString &target, QString *reason);
} // namespace Engine
