#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// A page the interpreter rendered to an uncompressed TIFF file, read and
// written in this process: the box's correction is a few milliseconds here,
// where an image tool run would cost its start and a slower filter.
namespace Engine
{
// 8-bit RGB pixels, rows top-down, and where they are stored in the file.
struct TPageBitmap {
    int Width = 0;
    int Height = 0;
    // The resolution as the file gives it, and its unit in the image tool's
    // words ("PixelsPerInch", "PixelsPerCentimeter"; empty: none).
    double XResolution = 0;
    double YResolution = 0;
    QString ResolutionUnit;
    QByteArray Pixels;
    // Byte offset and length of each strip in the file, in row order.
    QList<std::pair<qint64, qint64>> Strips;
};

// Reads a single-page TIFF of uncompressed, interleaved 8-bit RGB strips
// (what the interpreter's scaled TIFF device writes). False for any other
// kind of file, or one whose directory or strips do not hold together.
bool ReadPageTiff(const QString &path, TPageBitmap &page);

// The taps (across and down) of the correction for the interpreter's 4x4
// box: the image tool's kernel is their outer product.
const double *BoxCorrectionTaps();
constexpr int BoxCorrectionTapCount = 5;

// Applies the correction to every channel, the edge pixels repeated beyond
// the page's sides as the image tool does.
void CorrectBox(TPageBitmap &page);

// The page resized as the image tool's Lanczos filter resizes a page
// reduced about half both ways (three lobes stretched by the reduction;
// down first, that pass cut to the pixels' range, then across; at the
// page's edges the weights that fall outside are left out and the rest
// scaled up to one): output pixel j's centre lies at (j + 0.5) * scale of
// the page's pixels, across and down. The output is size; its pixels only,
// no strips.
TPageBitmap ResamplePage(const TPageBitmap &page, const QSize &size, double scaleX, double scaleY);

// Writes the pixels back into the strips they were read from: the file
// keeps its directory, resolution and profile.
bool WritePageTiffPixels(const QString &path, const TPageBitmap &page);

// Writes the pixels as a binary PPM (the JPEG encoder's fastest input).
bool WritePpm(const QString &path, const TPageBitmap &page);

// The page's resolution in the words the JFIF header is made from ("96 96
// PixelsPerInch"); empty when it has none.
QString DensityText(const TPageBitmap &page);
} // namespace Engine
