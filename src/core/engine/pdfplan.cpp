#include "pdfplan.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Engine
{
namespace
{
// Beyond any page the image tool takes, and small enough that the pixel
// sides of every resolution stay far within 64 bits.
constexpr double LargestSide = 1e7;

// A number of the summary, or fallback when it is none or not finite.
double summaryNumber(const QString &text, double fallback)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

// The size the interpreter renders a page at, from the rest of its summary
// line ("UserUnit: 40.000000  MediaBox: [0 0 612 792] CropBox: [...]
// Rotate = 90"): the media box (not the crop box, which the interpreter
// does not render to) in user units, its sides swapped by a quarter turn.
// Letter when the line has no media box.
QSizeF renderedSize(const QString &line)
{
    static const QRegularExpression mediaBox(
        QStringLiteral("MediaBox: \\[\\s*([-0-9.eE+]+)\\s+([-0-9.eE+]+)\\s+([-0-9.eE+]+)\\s+([-0-9.eE+]+)\\s*\\]"));
    static const QRegularExpression userUnit(QStringLiteral("UserUnit: ([-0-9.eE+]+)"));
    static const QRegularExpression rotate(QStringLiteral("Rotate = (-?\\d+)"));
    const QRegularExpressionMatch box = mediaBox.match(line);
    if (!box.hasMatch())
        return QSizeF(612, 792);
    const QRegularExpressionMatch unitMatch = userUnit.match(line);
    double unit = unitMatch.hasMatch() ? summaryNumber(unitMatch.captured(1), 1) : 1;
    if (unit <= 0)
        unit = 1;
    const auto side = [&](int from, int to) {
        const double points = std::abs(summaryNumber(box.captured(to), 0) - summaryNumber(box.captured(from), 0));
        return std::min(points * unit, LargestSide);
    };
    QSizeF size(side(1, 3), side(2, 4));
    const QRegularExpressionMatch turn = rotate.match(line);
    // A turn the interpreter rounds to quarter turns; an odd number of them
    // swaps the sides.
    if (turn.hasMatch() && (std::abs(turn.captured(1).toLongLong() / 90) % 2) == 1)
        size.transpose();
    return size;
}
} // namespace

QList<QSizeF> PdfPageSizes(const QString &summary)
{
    static const QRegularExpression countLine(QStringLiteral("File has (\\d+) pages?"));
    // Only a line that starts with "Page": the lines below it (fonts) are
    // indented.
    static const QRegularExpression pageLine(QStringLiteral("^Page (\\d+) ([^\\n]*)$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch count = countLine.match(summary);
    if (!count.hasMatch())
        return {};
    const int pages = std::min(count.captured(1).toInt(), 100000);
    QList<QSizeF> sizes(pages, QSizeF(612, 792));
    auto it = pageLine.globalMatch(summary);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int page = m.captured(1).toInt();
        if (page >= 1 && page <= pages)
            sizes[page - 1] = renderedSize(m.captured(2));
    }
    return sizes;
}

TPdfPage PagePixels(const QSizeF &points, int dpi)
{
    TPdfPage page;
    page.Width = qint64(std::ceil(points.width() * dpi / 72.0));
    page.Height = qint64(std::ceil(points.height() * dpi / 72.0));
    page.Bytes = ((page.Width * 3 + 3) / 4 * 4) * page.Height + 54;
    return page;
}

int PageOutputDpi(const QSizeF &points, int width, TPixelLimits limits, int dpi)
{
    if ((width <= 0 && dpi <= 0) || points.width() <= 0 || points.height() <= 0)
        return PdfPageDpi;
    const double wanted = width > 0 ? std::ceil(width * 72.0 / points.width()) : double(dpi);
    const double most =
        std::floor(std::min(limits.Width * 72.0 / points.width(), limits.Height * 72.0 / points.height()) /
                   PdfReadScale);
    return int(std::clamp(std::min(wanted, most), 1.0, 100000.0));
}

namespace
{
// One side of TPageFit: full is the side of the PdfDpi bitmap.
void fitSide(qint64 full, int &canvas, int &resize, int &keep)
{
    keep = int(std::floor(full / 4.0 + 0.5));
    // An even side halves exactly; an odd one lost its last pixel in the
    // renderer and is padded to full half-pixels so that the resize's scale
    // is keep / (full / 4) as before.
    canvas = int(full % 2 == 0 ? full / 2 : full);
    resize = full % 2 == 0 ? keep : 2 * keep;
}
} // namespace

TPageFit PageFitAt96(const QSize &rendered, const QSizeF &points)
{
    const auto full = [](double side) { return qint64(std::floor(side * PdfDpi / 72.0 + 0.5)); };
    qint64 width = full(points.width());
    qint64 height = full(points.height());
    const auto reduced = [](qint64 side) { return int(side / PdfDownScale); };
    if (rendered == QSize(reduced(height), reduced(width)) && rendered != QSize(reduced(width), reduced(height)))
        std::swap(width, height);
    TPageFit fit;
    if (rendered.isEmpty())
        return fit;
    if (rendered != QSize(reduced(width), reduced(height))) {
        // A size the document's boxes do not explain: halved as it is.
        fit.Resize = QSize(std::max(1, (rendered.width() + 1) / 2), std::max(1, (rendered.height() + 1) / 2));
        fit.Keep = fit.Resize;
        return fit;
    }
    int canvasWidth, canvasHeight, resizeWidth, resizeHeight, keepWidth, keepHeight;
    fitSide(width, canvasWidth, resizeWidth, keepWidth);
    fitSide(height, canvasHeight, resizeHeight, keepHeight);
    if (QSize(canvasWidth, canvasHeight) != rendered)
        fit.Canvas = QSize(canvasWidth, canvasHeight);
    fit.Resize = QSize(resizeWidth, resizeHeight);
    fit.Keep = QSize(keepWidth, keepHeight);
    return fit;
}

bool BoxReducible(const QSizeF &points)
{
    const auto full = [](double side) { return qint64(std::floor(side * PdfDpi / 72.0 + 0.5)); };
    return full(points.width()) % PdfBoxScale == 0 && full(points.height()) % PdfBoxScale == 0;
}

QString PageNumber(int page)
{
    return QStringLiteral("%1").arg(page, 3, 10, QLatin1Char('0'));
}

TPdfPlanner::TPdfPlanner(QList<QSizeF> sizes, TPixelLimits limits, std::function<qint64()> freeBytes,
                         int width, bool shrinkOnly, bool ownSize, int dpi)
    : FSizes(std::move(sizes)), FLimits(limits), FFreeBytes(std::move(freeBytes)), FWidth(width),
      FShrinkOnly(shrinkOnly), FOwnSize(ownSize), FDpi(dpi)
{
}

int TPdfPlanner::dpiOf(int page) const
{
    const int dpi = PageOutputDpi(FSizes[page - 1], FWidth, FLimits, FDpi);
    return FShrinkOnly ? std::min(dpi, PdfPageDpi) : dpi;
}

int TPdfPlanner::downScaleOf(int page) const
{
    return FOwnSize && BoxReducible(FSizes[page - 1]) ? PdfBoxScale : PdfDownScale;
}

qint64 TPdfPlanner::renderedBytes(int page) const
{
    return PagePixels(FSizes[page - 1], dpiOf(page) * PdfRenderScale / downScaleOf(page)).Bytes;
}

bool TPdfPlanner::tooLarge(const TPdfPage &page) const
{
    return page.Width > FLimits.Width || page.Height > FLimits.Height;
}

int TPdfPlanner::lastOfBatch(int first, int pages, qint64 &bytes) const
{
    const int dpi = dpiOf(first);
    const int downScale = downScaleOf(first);
    int last = first;
    while (last < PageCount() && last - first + 1 < std::min(pages, PdfBatchPages) &&
           !FLeftOut.count(last + 1)) {
        const qint64 nextBytes = renderedBytes(last + 1);
        if (tooLarge(PagePixels(FSizes[last])) || dpiOf(last + 1) != dpi ||
            downScaleOf(last + 1) != downScale || bytes + nextBytes > PdfBatchBytes)
            break;
        bytes += nextBytes;
        ++last;
    }
    return last;
}

bool TPdfPlanner::Next(TPageRange &batch, TPageFailures &failed, qint64 reserved, int pages)
{
    while (FFirst <= PageCount()) {
        if (FLeftOut.count(FFirst)) {
            ++FFirst;
            continue;
        }
        const TPdfPage firstPage = PagePixels(FSizes[FFirst - 1]);
        if (tooLarge(firstPage) || firstPage.Bytes > PdfPageBytesLimit) {
            TReason why = Reason(TReasonKind::TooLarge);
            why.Limit = QString::number(FLimits.Width) + QChar(0xD7) + QString::number(FLimits.Height);
            failed.emplace(
                FFirst,
                TPageFailure{why, QStringLiteral("page too large (%1x%2 pixels at %3 dpi; the image tool "
                                                 "takes at most %4x%5)")
                                      .arg(firstPage.Width)
                                      .arg(firstPage.Height)
                                      .arg(PdfDpi)
                                      .arg(FLimits.Width)
                                      .arg(FLimits.Height)});
            ++FFirst;
            continue;
        }
        qint64 bytes = renderedBytes(FFirst);
        const int last = lastOfBatch(FFirst, pages, bytes);
        const qint64 available = FFreeBytes ? FFreeBytes() : -1;
        const int first = FFirst;
        FFirst = last + 1;
        if (available >= 0 && available - reserved < bytes + PdfSpareBytes) {
            for (int page = first; page <= last; ++page)
                failed.emplace(page, TPageFailure{Reason(TReasonKind::NoSpace),
                                                  QStringLiteral("no space left on device")});
            continue;
        }
        batch = {first, last, dpiOf(first), downScaleOf(first), bytes};
        return true;
    }
    return false;
}
} // namespace Engine
