#pragma once

#include <QByteArray>
#include <QString>

// A JPEG source's markers: its EXIF data carried into the JPEG the encoder
// wrote (the encoder itself writes none), and what its frame header tells.
namespace Engine
{
struct TPictureFacts;

// The whole APP1 "Exif" segment (marker included) of the JPEG file at path,
// or empty when it has none or is no JPEG.
QByteArray ExifSegmentOf(const QString &path);

// Sets the orientation tag of the segment's first image directory to 1
// (normal), for pixels that were turned already. A segment without the tag,
// or one that cannot be read, stays as it is.
void SetOrientationNormal(QByteArray &segment);

// jpeg with segment put right after the start marker and its JFIF header.
QByteArray WithSegment(const QByteArray &jpeg, const QByteArray &segment);

// Puts the EXIF segment of the JPEG source, its orientation set to normal,
// into the JPEG file target. Nothing to carry is no failure; on failure
// returns false with a short reason.
bool CarryExif(const QString &source, const QString &target, QString *reason);

// What the image tool's inspection would tell of the JPEG at path, read
// from the markers before its first scan: one picture, CMYK when the frame
// has four components, and whether an ICC profile (APP2) is carried. False
// when no frame header is found that way (the image tool is asked then).
bool ReadJpegFacts(const QString &path, TPictureFacts &facts);
} // namespace Engine
