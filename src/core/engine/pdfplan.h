#pragma once

#include "reasons.h"

#include "arguments.h"
#include "toollimits.h"

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <set>

// Which pages of a PDF are rendered together: a few at a time, so that the
// scratch disk stays bounded whatever the page count, and none that the
// image tool or the disk could not take. Plain values; no tool runs here.
namespace Engine
{
// Pages are refused by their size at PdfDpi, the resolution they were once
// rendered at whole and then reduced to a quarter by the image tool. The
// interpreter still renders at PdfRenderScale times the resolution a page's
// output needs, but reduces the bitmap itself (a box filter inside the
// renderer), so only the reduced page reaches the disk:
// - a page that comes out at its own size, and whose sides at PdfDpi divide
//   by four, is reduced whole (PdfBoxScale) and the box's response corrected
//   (dense body text then stays about 35 dB from the old pages, most pages
//   37-40 dB);
// - any other page is halved (PdfDownScale) and the image tool's filter
//   makes the last halving (applied in this process for a page at its own
//   size: PageFitAt96), or the resize asked for. An odd side cannot be
//   reduced whole to its old size with the old sample positions, and the
//   image tool's filter keeps small type as sharp as before.
constexpr int PdfDpi = 384;
constexpr int PdfRenderScale = 4;
constexpr int PdfDownScale = 2;
constexpr int PdfBoxScale = 4;
// A halved page's resolution as a multiple of its output resolution.
constexpr int PdfReadScale = PdfRenderScale / PdfDownScale;
// A page's output resolution without a chosen width.
constexpr int PdfPageDpi = 96;
// A batch of rendered pages holds at most this many bytes of bitmaps (and
// this many pages). Each batch costs an interpreter start (about 0.15 s,
// most of it reading the fonts folder), so small pages go many at a time:
// 24 Letter pages at 96 dpi are 62 MB; an A4 page halved from 384 dpi is
// 11 MB, eight to a batch.
constexpr qint64 PdfBatchBytes = 96LL * 1024 * 1024;
constexpr int PdfBatchPages = 24;
// No single page bitmap may be larger than this.
constexpr qint64 PdfPageBytesLimit = 768LL * 1024 * 1024;
// Free space kept on the scratch disk beyond a batch's bitmaps.
constexpr qint64 PdfSpareBytes = 16LL * 1024 * 1024;

// Page sizes from the interpreter's PDF summary ("Page 3 MediaBox: [0 0 612
// 792]"), in points, as the interpreter renders them: the media box times
// the page's UserUnit, its sides swapped when the page is turned a quarter
// (Rotate 90 or 270); one entry per page ("File has N pages"), Letter for a
// page the summary gives no box for; empty when the count is missing.
QList<QSizeF> PdfPageSizes(const QString &summary);

// A page's bitmap at dpi: its pixels and its bytes as a 24-bit bitmap file
// (an upper bound for the PNG the interpreter writes).
struct TPdfPage {
    qint64 Width = 0;
    qint64 Height = 0;
    qint64 Bytes = 0;
};
TPdfPage PagePixels(const QSizeF &points, int dpi = PdfDpi);

// The output resolution of a page: PdfPageDpi without a width (width 0)
// or a chosen resolution (dpi 0); with a width, the least that gives at
// least width pixels, else dpi; either kept so that the page the
// interpreter writes (PdfReadScale times as large) stays within the image
// tool's limits.
int PageOutputDpi(const QSizeF &points, int width, TPixelLimits limits, int dpi = 0);

// How a page the interpreter wrote (its PdfDpi bitmap reduced by
// PdfDownScale, odd last rows and columns dropped) is made into the page
// that the whole PdfDpi bitmap reduced to a quarter gave, sample for sample,
// from the rendered size and the page's size in points. A page turned by
// the document has its sides swapped; a size the points do not explain is
// halved.
TPageFit PageFitAt96(const QSize &rendered, const QSizeF &points);

// Whether a page's sides at PdfDpi both divide by PdfBoxScale, so that the
// renderer's box gives the page's old size with the old sample positions.
bool BoxReducible(const QSizeF &points);

// The three-digit page number of page file names ("007").
QString PageNumber(int page);

// Hands out the batches of a document in page order.
class TPdfPlanner
{
  public:
    // freeBytes tells the scratch disk's free bytes (negative: unknown); it
    // is asked before each batch, when the batches before it are gone.
    // width: the chosen output width (0: none); a batch holds pages of one
    // output resolution.
    // shrinkOnly: no page is rendered for more than its 96-dpi size.
    // ownSize: pages come out at their 96-dpi size (no resize), so those
    // that BoxReducible allows are reduced whole; a batch holds pages of
    // one reduction.
    // dpi: without a width, pages are rendered for this resolution (0: PdfPageDpi).
    TPdfPlanner(QList<QSizeF> sizes, TPixelLimits limits, std::function<qint64()> freeBytes, int width = 0,
                bool shrinkOnly = false, bool ownSize = false, int dpi = 0);

    int PageCount() const { return int(FSizes.size()); }
    // The size of page (from 1) in points.
    QSizeF PageSize(int page) const { return FSizes.value(page - 1); }
    // Pages that are not rendered at all (their outputs are there already);
    // a batch never spans one.
    void LeaveOut(std::set<int> pages) { FLeftOut = std::move(pages); }
    // The next batch. Pages refused on the way go to failed with their
    // reason: a page too large fails alone, a batch the disk cannot take
    // fails whole (reserved: bytes of batches about to be rendered that the
    // free space does not show yet). False when no page is left.
    // A batch holds at most pages pages (and PdfBatchPages).
    bool Next(TPageRange &batch, TPageFailures &failed, qint64 reserved = 0,
              int pages = PdfBatchPages);
    // The pages from the next batch's first on.
    int PagesLeft() const { return PageCount() - FFirst + 1; }

  private:
    bool tooLarge(const TPdfPage &page) const;
    // The output resolution of page (from 1).
    int dpiOf(int page) const;
    // The renderer's reduction of page, and the bytes of the page it writes.
    int downScaleOf(int page) const;
    qint64 renderedBytes(int page) const;
    // The last page of the batch that starts at first (which fits).
    int lastOfBatch(int first, int pages, qint64 &bytes) const;

    QList<QSizeF> FSizes;
    TPixelLimits FLimits;
    std::function<qint64()> FFreeBytes;
    int FWidth = 0;
    bool FShrinkOnly = false;
    bool FOwnSize = false;
    int FDpi = 0;
    int FFirst = 1;
    std::set<int> FLeftOut;
};
} // namespace Engine
