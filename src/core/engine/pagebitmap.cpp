/*
 * Reads an uncompressed 8-bit RGB TIFF page into memory, changes its pixels and writes them out
 * again, either into the TIFF's own strips or as a binary PPM. ReadPageTiff fills a TPageBitmap
 * with the pixels and the file offsets of the strips they came from. CorrectBox sharpens those
 * pixels in place with a separable five-tap filter, so the strips still match and
 * WritePageTiffPixels can put them back. ResamplePage instead returns a new bitmap without strips,
 * which only WritePpm can write. DensityText turns the resolution read from the file into text.
 */
#include "pagebitmap.h"

#include "containers.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace Engine
{
namespace
{
// The largest page read here (a poster at 96 dpi is a fraction of it).
constexpr qint64 PageBytesLimit = 1LL << 30;

// Type 5 is the TIFF rational: two 32-bit unsigned values, numerator then denominator. Only the
// first value is read, and a wrong type, an empty field or a zero denominator gives 0.
double rationalValue(TTiffNumbers &numbers, const TTiffEntry &field)
{
    if (field.Type != 5 || field.Count < 1)
        return 0;
    const quint32 numerator = numbers.Read(field.At, 4);
    const quint32 denominator = numbers.Read(field.At + 4, 4);
    return denominator ? double(numerator) / denominator : 0;
}
} // namespace

bool ReadPageTiff(const QString &path, TPageBitmap &page)
{
    QFile file(path);
    // One MiB beyond the pixel limit is allowed for the header and directory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > PageBytesLimit + (1 << 20))
        return false;
    const QByteArray data = file.readAll();
    TTiffHeader header;
    QList<TTiffEntry> entries;
    if (!ReadTiffHeader(data, header))
        return false;
    TTiffNumbers numbers{data, 0, header.BigEndian};
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return false;
    std::map<quint16, TTiffEntry> fields;
    for (const TTiffEntry &field : entries) {
        // Every field's value bytes must lie inside the file before any is read. For a duplicated
        // tag, emplace keeps the first entry.
        if (!numbers.Holds(field.At, field.Size))
            return false;
        fields.emplace(field.Tag, field);
    }
    // A whole-number field's first value, or fallback when it is missing.
    const auto number = [&](quint16 tag, quint32 fallback) -> qint64 {
        const auto found = fields.find(tag);
        if (found == fields.end())
            return fallback;
        // A present but non-whole or empty field gives -1, which fails every check below, since
        // each expects a positive value.
        return found->second.Whole() && found->second.Count >= 1 ? TiffWholeValue(numbers, found->second, 0)
                                                                 : -1;
    };
    // Tag 258 (bits per sample) must list exactly three values, each 8.
    const auto bits = fields.find(258);
    const bool eightBits = bits != fields.end() && bits->second.Whole() && bits->second.Count == 3 &&
                           TiffWholeValue(numbers, bits->second, 0) == 8 &&
                           TiffWholeValue(numbers, bits->second, 1) == 8 &&
                           TiffWholeValue(numbers, bits->second, 2) == 8;
    // Uncompressed, RGB, three interleaved samples and nothing extra.
    if (!eightBits || number(259, 1) != 1 || number(262, 0) != 2 || number(277, 1) != 3 ||
        number(284, 1) != 1 || fields.count(338))
        return false;
    // Tags 256 and 257 have no usable default: a missing one gives 0 and the page is refused.
    const qint64 width = number(256, 0);
    const qint64 height = number(257, 0);
    // For example, 2550 x 3300 pixels gives rowBytes 7650 and 25,245,000 bytes, well under the
    // limit, which also keeps width and height within int.
    const qint64 rowBytes = width * 3;
    if (width < 1 || height < 1 || rowBytes * height > PageBytesLimit)
        return false;
    const auto offsets = fields.find(273);
    const auto lengths = fields.find(279);
    // Tags 273 (strip offsets) and 279 (strip byte counts) must pair up one to one.
    if (offsets == fields.end() || lengths == fields.end() || !offsets->second.Whole() ||
        !lengths->second.Whole() || offsets->second.Count != lengths->second.Count)
        return false;
    // Strips of whole rows, in order, that hold the page's pixels exactly.
    page = TPageBitmap();
    page.Width = int(width);
    page.Height = int(height);
    page.Pixels.reserve(qsizetype(rowBytes * height));
    for (quint32 i = 0; i < offsets->second.Count; ++i) {
        const qint64 at = TiffWholeValue(numbers, offsets->second, i);
        const qint64 length = TiffWholeValue(numbers, lengths->second, i);
        // Each strip must hold whole rows, lie inside the file and not run past the page. With
        // rowBytes 7650, an eight-row strip is 61200 bytes.
        if (!numbers.Ok || length % rowBytes != 0 || at + length > data.size() ||
            page.Pixels.size() + length > rowBytes * height)
            return false;
        // The strip is recorded so WritePageTiffPixels can write the same bytes back to the same
        // place.
        page.Strips.append({at, length});
        page.Pixels.append(data.constData() + at, qsizetype(length));
    }
    // Strips that together hold fewer bytes than the page are refused.
    if (page.Pixels.size() != rowBytes * height)
        return false;
    const auto resolution = [&](quint16 tag) {
        const auto found = fields.find(tag);
        return found == fields.end() ? 0.0 : rationalValue(numbers, found->second);
    };
    page.XResolution = resolution(282);
    page.YResolution = resolution(283);
    // Tag 296 defaults to 2 (inch). Unit 1 (none), or any other value, leaves the unit empty.
    const qint64 unit = number(296, 2);
    page.ResolutionUnit = unit == 2   ? QStringLiteral("PixelsPerInch")
                          : unit == 3 ? QStringLiteral("PixelsPerCentimeter")
                                      : QString();
    // Ok also reflects any failed read of the resolution fields.
    return numbers.Ok;
}

const double *BoxCorrectionTaps()
{
    // The taps sum to 1.0, so flat areas keep their value while the 0.97 centre and negative outer
    // taps sharpen edges.
    static constexpr double taps[BoxCorrectionTapCount] = {-0.055, 0.07, 0.97, 0.07, -0.055};
    return taps;
}

namespace
{
// One row filtered across: out[i] from the padded row's five neighbours of
// the same channel. Plain loops over unaliased arrays, so that the compiler
// can use vector instructions.
void filterAcross(const float *__restrict padded, float *__restrict out, qsizetype count, const float *taps)
{
    const float t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3], t4 = taps[4];
    // In padded, one pixel is three floats apart, so i, i+3, ..., i+12 are the same channel across
    // five pixels. Because padded starts two pixels early, the centre tap padded[i+6] is the
    // source sample i.
    for (qsizetype i = 0; i < count; ++i)
        out[i] = t0 * padded[i] + t1 * padded[i + 3] + t2 * padded[i + 6] + t3 * padded[i + 9] +
                 t4 * padded[i + 12];
}

// One row filtered down from five rows filtered across, rounded to 8 bits.
void filterDown(const float *__restrict r0, const float *__restrict r1, const float *__restrict r2,
                const float *__restrict r3, const float *__restrict r4, uchar *__restrict target,
                qsizetype count, const float *taps)
{
    const float t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3], t4 = taps[4];
    for (qsizetype i = 0; i < count; ++i) {
        const float sum = t0 * r0[i] + t1 * r1[i] + t2 * r2[i] + t3 * r3[i] + t4 * r4[i];
        // Clamping first, then adding 0.5 before truncation rounds to nearest: 254.6 becomes
        // 255.1, stored as 255.
        target[i] = uchar(std::min(std::max(sum, 0.0f), 255.0f) + 0.5f);
    }
}
} // namespace

void CorrectBox(TPageBitmap &page)
{
    static_assert(BoxCorrectionTapCount == 5, "the filters take five taps");
    constexpr int reach = BoxCorrectionTapCount / 2;
    const int width = page.Width;
    const int height = page.Height;
    const qsizetype rowBytes = qsizetype(width) * 3;
    // A bitmap whose pixel count does not match its sides is left unchanged.
    if (width < 1 || height < 1 || page.Pixels.size() != rowBytes * height)
        return;
    float taps[BoxCorrectionTapCount];
    std::copy_n(BoxCorrectionTaps(), BoxCorrectionTapCount, taps);
    auto *pixels = reinterpret_cast<uchar *>(page.Pixels.data());

    // Rows filtered across, kept for the rows below that still need them:
    // row r in slot r % 5. A row is filtered before any row is written over.
    std::vector<float> across(size_t(BoxCorrectionTapCount) * size_t(rowBytes));
    // Room for the row plus two repeated pixels (six floats) on each side.
    std::vector<float> padded(size_t(rowBytes) + 2 * reach * 3);
    const auto filterRow = [&](int row) {
        const uchar *source = pixels + qsizetype(row) * rowBytes;
        std::copy_n(source, rowBytes, padded.begin() + reach * 3);
        for (int side = 0; side < reach; ++side) {
            for (int channel = 0; channel < 3; ++channel) {
                // The first pixel is repeated into the left padding and the last pixel into the
                // right, for each channel.
                padded[size_t(side * 3 + channel)] = source[channel];
                padded[size_t(rowBytes + (reach + side) * 3 + channel)] = source[rowBytes - 3 + channel];
            }
        }
        // The result goes into slot row % 5, overwriting a row that no later output row needs.
        filterAcross(padded.data(), across.data() + size_t(row % BoxCorrectionTapCount) * size_t(rowBytes),
                     rowBytes, taps);
    };
    // Holds the last row filtered across; -1 means none yet.
    int filtered = -1;
    for (int row = 0; row < height; ++row) {
        // Before row r is overwritten, rows up to r + 2 are filtered from still-unchanged pixels.
        // Rows r - 2 and r - 1 still sit in their slots, since five consecutive rows take five
        // distinct slots.
        for (; filtered < std::min(height - 1, row + reach); ++filtered)
            filterRow(filtered + 1);
        const float *rows[BoxCorrectionTapCount];
        for (int k = 0; k < BoxCorrectionTapCount; ++k) {
            // At the edges the nearest row is repeated: row 0 reads rows 0, 0, 0, 1, 2, and a
            // one-row page reads row 0 five times.
            const int source = std::clamp(row + k - reach, 0, height - 1);
            rows[k] = across.data() + size_t(source % BoxCorrectionTapCount) * size_t(rowBytes);
        }
        filterDown(rows[0], rows[1], rows[2], rows[3], rows[4], pixels + qsizetype(row) * rowBytes, rowBytes,
                   taps);
    }
}

namespace
{
// The Lanczos weight at x: a sinc windowed by a sinc three times as wide.
double lanczos(double x)
{
    constexpr double pi = 3.14159265358979323846;
    const auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(pi * t) / (pi * t); };
    // Three lobes: zero from |x| = 3 on.
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// The source pixels and their weights for each output pixel of one side:
// Taps weights an output pixel, the unused ones 0.
struct TResampleTaps {
    // Taps is the stride of Weights per output pixel; an output pixel uses only its first Count
    // entries.
    int Taps = 0;
    std::vector<int> First;
    std::vector<int> Count;
    std::vector<float> Weights;
};

// As the image tool picks them: the source pixels whose centres lie within
// the filter's reach of the output pixel's centre (bisect), cut at the edges.
TResampleTaps resampleTaps(int sourceSize, int size, double scale)
{
    // When shrinking (scale > 1) the kernel is widened by the scale; when enlarging it keeps its
    // width.
    const double stretch = std::max(scale, 1.0);
    const double reach = 3 * stretch;
    TResampleTaps result;
    // With scale 2, reach is 6 and Taps is 14, which always covers end - first.
    result.Taps = int(std::ceil(2 * reach)) + 2;
    result.First.resize(size_t(size));
    result.Count.resize(size_t(size));
    result.Weights.assign(size_t(size) * size_t(result.Taps), 0.0f);
    for (int j = 0; j < size; ++j) {
        const double bisect = (j + 0.5) * scale;
        // With scale 2 and j = 0, bisect is 1.0, first is int(-4.5) = -4, clamped to 0, and end is
        // int(7.5) = 7: seven source pixels, 0 to 6.
        const int first = std::max(0, int(bisect - reach + 0.5));
        const int end = std::min(sourceSize, int(bisect + reach + 0.5));
        const int count = std::clamp(end - first, 0, result.Taps);
        double sum = 0;
        for (int k = 0; k < count; ++k)
            sum += lanczos((first + k + 0.5 - bisect) / stretch);
        // Dividing by the sum makes the used weights add to one, which also scales up the weights
        // kept at a cut edge.
        for (int k = 0; k < count && sum != 0; ++k)
            result.Weights[size_t(j) * size_t(result.Taps) + size_t(k)] =
                float(lanczos((first + k + 0.5 - bisect) / stretch) / sum);
        // First is kept inside the source even when count is 0, so the pointers built from it stay
        // in range.
        result.First[size_t(j)] = std::min(first, sourceSize - 1);
        // An output pixel whose weights sum to zero uses no source pixels and comes out black.
        result.Count[size_t(j)] = sum != 0 ? count : 0;
    }
    return result;
}
} // namespace

TPageBitmap ResamplePage(const TPageBitmap &page, const QSize &size, double scaleX, double scaleY)
{
    TPageBitmap out = page;
    out.Strips.clear();
    out.Pixels.clear();
    const qsizetype rowBytes = qsizetype(page.Width) * 3;
    // On invalid input the copy keeps the page's sides and resolution but has no pixels.
    if (size.isEmpty() || page.Width < 1 || page.Height < 1 || page.Pixels.size() != rowBytes * page.Height ||
        !(scaleX > 0) || !(scaleY > 0))
        return out;
    out.Width = size.width();
    out.Height = size.height();
    const TResampleTaps down = resampleTaps(page.Height, size.height(), scaleY);
    const TResampleTaps across = resampleTaps(page.Width, size.width(), scaleX);
    const auto *pixels = reinterpret_cast<const uchar *>(page.Pixels.constData());
    // Every byte is written by the loops below, so the buffer is left uninitialised.
    out.Pixels = QByteArray(qsizetype(out.Width) * 3 * out.Height, Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(out.Pixels.data());
    // Down first, as the image tool does when it halves both ways, over
    // whole rows (plain loops the compiler vectorises), then across the row
    // that gives.
    std::vector<float> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < out.Height; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const float *weights = down.Weights.data() + size_t(y) * size_t(down.Taps);
        // Accumulates the weighted source rows for output row y into row, in floats.
        for (int k = 0; k < down.Count[size_t(y)]; ++k) {
            const uchar *__restrict source = pixels + qsizetype(down.First[size_t(y)] + k) * rowBytes;
            const float weight = weights[k];
            float *__restrict sums = row.data();
            for (qsizetype i = 0; i < rowBytes; ++i)
                sums[i] += weight * source[i];
        }
        // The image tool keeps the first pass in its pixels' range: the
        // filter's overshoot at sharp edges is cut before the second pass.
        for (float &sum : row)
            sum = std::min(std::max(sum, 0.0f), 255.0f);
        uchar *line = target + qsizetype(y) * out.Width * 3;
        for (int x = 0; x < out.Width; ++x) {
            const float *w = across.Weights.data() + size_t(x) * size_t(across.Taps);
            // Points at the first contributing source pixel of the filtered row.
            const float *from = row.data() + qsizetype(across.First[size_t(x)]) * 3;
            float sum[3] = {0, 0, 0};
            for (int k = 0; k < across.Count[size_t(x)]; ++k)
                for (int channel = 0; channel < 3; ++channel)
                    sum[channel] += w[k] * from[k * 3 + channel];
            for (int channel = 0; channel < 3; ++channel)
                line[x * 3 + channel] = uchar(std::min(std::max(sum[channel], 0.0f), 255.0f) + 0.5f);
        }
    }
    return out;
}

bool WritePageTiffPixels(const QString &path, const TPageBitmap &page)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    qint64 from = 0;
    for (const auto &[at, length] : page.Strips) {
        // Strips are filled in order from consecutive pixel bytes, matching how ReadPageTiff
        // gathered them.
        if (!file.seek(at) || file.write(page.Pixels.constData() + from, length) != length)
            return false;
        from += length;
    }
    // True only when all pixels were written; a bitmap without strips writes nothing and gives
    // false.
    return from == page.Pixels.size();
}

bool WritePpm(const QString &path, const TPageBitmap &page)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The P6 header with maxval 255 matches the raw top-down RGB rows in Pixels.
    const QByteArray head = QStringLiteral("P6\n%1 %2\n255\n").arg(page.Width).arg(page.Height).toLatin1();
    return file.write(head) == head.size() && file.write(page.Pixels) == page.Pixels.size();
}

QString DensityText(const TPageBitmap &page)
{
    // Empty when there is no unit or either resolution is not positive.
    if (page.ResolutionUnit.isEmpty() || page.XResolution <= 0 || page.YResolution <= 0)
        return QString();
    // For example "96 96 PixelsPerInch".
    return QStringLiteral("%1 %2 %3").arg(page.XResolution).arg(page.YResolution).arg(page.ResolutionUnit);
}
} // namespace Engine
