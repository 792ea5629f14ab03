#include "arguments.h"
#include "call.h"
#include "common.h"
#include "containers.h"
#include "pathparts.h"
#include "pdfplan.h"
#include "routes.h"
#include "taskgroup.h"
#include "tools.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Engine
{
namespace
{
// The pixel size in the header of a PNG file, or in the first directory of
// a TIFF file; invalid when unreadable.
QSize bitmapSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QSize png = PngSize(file.peek(24));
    return png.isValid() ? png : TiffSize(file);
}

// How a rendered page is resized: to its exact 96-dpi size (Fit), or as the
// options say from a page whose own size is ScalePercent of its pixels.
struct TPageResize {
    TPageFit Fit;
    int ScalePercent = 0;
};

// Without a resize, or with a width that only shrinks and the page already
// narrower, a page comes out at the size the image tool's quarter of the
// full bitmap had; a width is rendered for; any other resize starts from the
// page the planner rendered at PdfReadScale times its 96-dpi size.
TPageResize pageResize(const ConversionOptions &options, const QSize &rendered, const QSizeF &points)
{
    // A chosen resolution without a resize: the page rendered for it is
    // halved, and keeps its printed size.
    if (!options.UseWidth && options.Dpi > 0)
        return {TPageFit(), 100 / PdfReadScale};
    const TPageFit exact = PageFitAt96(rendered, points);
    const bool widthMode = options.UseWidth && options.ResizeMode == TResizeMode::Width;
    if (!options.UseWidth || (widthMode && options.ShrinkOnly && options.Width >= exact.Keep.width()))
        return {exact, 0};
    return {TPageFit(), widthMode ? 0 : 100 / PdfReadScale};
}

// A batch of pages rendered by one interpreter run, and the results of its
// pages' conversions. Each page is offered for conversion as soon as its
// bitmap is complete, while the interpreter renders the next ones.
struct TBatch {
    TPageRange Pages;
    QString Stem;
    ConversionResult Rendering; // the interpreter run's
    std::vector<ConversionResult> Results;
    // One group per page offered so far, in page order.
    std::vector<std::shared_ptr<TTaskGroup>> Groups;

    int Count() const { return Pages.Last - Pages.First + 1; }
};

// With workers to share with, this many batches are rendered at once, by as
// many interpreters, their pages converted by everyone as they come: the
// interpreter takes about as long per page as the conversion, so one
// interpreter alone would keep the others waiting. At most these batches
// are on disk.
constexpr int PdfBatchesAtOnce = 2;

// The conversion of one PDF: the pages' sizes first, then batches rendered
// a few at a time, each page converted while the interpreter renders the
// next; alone, one batch is rendered at a time.
class TPdfRoute
{
  public:
    TPdfRoute(TCall &call, QString sourcePath) : FCall(call), FSource(std::move(sourcePath)) {}
    bool Convert();

  private:
    ConversionResult &result() { return FCall.Result(); }
    bool readPages();
    void leaveOutExisting();
    void convertBatches();
    // The next batches, at most count, of the bytes the disk can take.
    std::vector<std::unique_ptr<TBatch>> nextBatches(int count);
    void renderAll(std::vector<std::unique_ptr<TBatch>> &batches);
    void render(TBatch &batch);
    // Offers the batch's pages whose bitmaps are complete (all of them once
    // the interpreter has ended) for conversion, in page order.
    void offerPages(TBatch &batch, bool ended);
    std::shared_ptr<TTaskGroup> pageTask(TBatch &batch, int page);
    void collect(TBatch &batch);
    QString bitmapName(const TBatch &batch, int page) const;
    bool summarise();
    // The name a page's output is named after: "<name>-007.bmp" beside the PDF.
    QString pageSource(int page) const;

    TCall &FCall;
    const QString FSource;
    QString FEntry;
    QString FFonts;
    TPageDevice FDevice;
    qint64 FInputBytes = 0;
    int FPageCount = 0;
    std::atomic<int> FWritten{0}; // pages written so far, on any thread
    std::optional<TPdfPlanner> FPlanner;
    // Failed pages with their reasons, in page order (pages too large are
    // known before earlier pages have been converted).
    TPageFailures FFailed;
};

bool TPdfRoute::Convert()
{
    // Options no page could be written with fail before anything renders.
    if (const TReason problem = OutputProblem(FCall.Options()))
        return FCall.Fail(problem, ReasonText(problem, QStringLiteral("en")));
    if (!FCall.OpenFor(FSource))
        return false;
    FEntry = FCall.LinkInput(FSource, QStringLiteral("in"));
    if (FEntry.isEmpty() || !readPages())
        return false;
    convertBatches();
    return summarise();
}

// The page count and sizes first, so that no page is rendered that the disk
// or the image tool could not take.
bool TPdfRoute::readPages()
{
    FInputBytes = QFileInfo(FSource).size();
    QString summary;
    if (!FCall.Run(ExternalTool::Interpreter, PdfInfoArguments(FEntry), FCall.TimeoutMs(FInputBytes), false,
                   &summary))
        return false;
    QList<QSizeF> sizes = PdfPageSizes(summary);
    FPageCount = int(sizes.size());
    if (FPageCount == 0)
        return FCall.Fail(TReasonKind::Damaged,
                          QStringLiteral("PostScript interpreter found no page: ") + FirstLine(summary));
    FFonts = GetSpecialFolder(CSIDL_FONTS);
    FDevice = PdfPageDevice(InterpreterDevices());
    const QString scratch = FCall.Scratch();
    // A width is rendered for; other resizes start from the 96-dpi page.
    const ConversionOptions &options = FCall.Options();
    const bool widthMode = options.UseWidth && options.ResizeMode == TResizeMode::Width;
    FPlanner.emplace(
        std::move(sizes), ImageToolLimits(), [scratch] { return QStorageInfo(scratch).bytesAvailable(); },
        widthMode ? options.Width : 0, options.ShrinkOnly, !options.UseWidth && options.Dpi <= 0,
        options.UseWidth ? 0 : options.Dpi);
    leaveOutExisting();
    return true;
}

// When earlier outputs are skipped, the pages whose outputs are there are
// not rendered; their names are held in page order like the others'.
void TPdfRoute::leaveOutExisting()
{
    if (FCall.Options().Existing != TExistingPolicy::Skip)
        return;
    std::set<int> existing;
    for (int page = 1; page <= FPageCount; ++page) {
        if (FCall.OutputAlreadyThere(pageSource(page)))
            existing.insert(page);
    }
    FPlanner->LeaveOut(std::move(existing));
}

void TPdfRoute::convertBatches()
{
    const bool shared = bool(FCall.Context().ShareWork);
    for (;;) {
        std::vector<std::unique_ptr<TBatch>> batches = nextBatches(shared ? PdfBatchesAtOnce : 1);
        if (batches.empty())
            break;
        renderAll(batches);
        // The tasks use this route's data: every batch is collected before
        // the batches go.
        for (const auto &batch : batches)
            collect(*batch);
        if (result().Cancelled)
            break;
    }
}

std::vector<std::unique_ptr<TBatch>> TPdfRoute::nextBatches(int count)
{
    // Batches of even sizes, so that the interpreters end together: 100
    // small pages two at a time are three rounds of two batches of 17.
    const int rounds = (FPlanner->PagesLeft() + count * PdfBatchPages - 1) / (count * PdfBatchPages);
    const int pages = std::max(1, (FPlanner->PagesLeft() + rounds * count - 1) / std::max(1, rounds * count));
    std::vector<std::unique_ptr<TBatch>> batches;
    qint64 reserved = 0;
    while (int(batches.size()) < count && !result().Cancelled) {
        auto batch = std::make_unique<TBatch>();
        if (!FPlanner->Next(batch->Pages, FFailed, reserved, pages))
            break;
        reserved += batch->Pages.Bytes;
        batches.push_back(std::move(batch));
    }
    return batches;
}

// Renders the batches, each by an interpreter of its own, on this thread and
// on any idle worker; the runs' printed text is kept in page order.
void TPdfRoute::renderAll(std::vector<std::unique_ptr<TBatch>> &batches)
{
    std::vector<std::function<void()>> runs;
    for (const auto &batch : batches) {
        batch->Stem = FCall.FreshName(QStringLiteral("page"), QString()) + QLatin1Char('-');
        runs.push_back([this, batch = batch.get()] { render(*batch); });
    }
    const auto group = std::make_shared<TTaskGroup>(std::move(runs));
    if (batches.size() > 1 && FCall.Context().ShareWork)
        FCall.Context().ShareWork(group);
    group->Finish();
    for (const auto &batch : batches) {
        result().Printed += batch->Rendering.Printed;
        if (batch->Rendering.Cancelled)
            result().Cancelled = true;
    }
}

// A failed render fails the pages it did not write, not the whole document.
// While the interpreter runs, its finished pages are offered to idle workers
// and this thread converts them too; when it ends, this thread converts what
// is left of its batch with them.
void TPdfRoute::render(TBatch &batch)
{
    batch.Results.assign(size_t(batch.Count()), ConversionResult());
    const auto convertSome = [this, &batch] {
        offerPages(batch, false);
        for (const auto &group : batch.Groups) {
            if (group->HasWork()) {
                group->Help();
                break;
            }
        }
    };
    TCall part(FCall, batch.Rendering);
    batch.Rendering.Success = part.Run(
        ExternalTool::Interpreter, PdfRenderArguments(FEntry, FFonts, batch.Pages, batch.Stem, FDevice),
        FCall.TimeoutMs(FInputBytes, 10 * batch.Count()), false, nullptr, convertSome);
    // After a cancel the pages not offered yet are left alone.
    if (batch.Rendering.Cancelled)
        return;
    offerPages(batch, true);
    for (const auto &group : batch.Groups)
        group->Help();
}

QString TPdfRoute::bitmapName(const TBatch &batch, int page) const
{
    return batch.Stem + PageNumber(page - batch.Pages.First + 1) + QLatin1Char('.') + FDevice.Extension;
}

// The interpreter writes its pages one after another, so a page's bitmap is
// complete once the next page's file is there.
void TPdfRoute::offerPages(TBatch &batch, bool ended)
{
    while (int(batch.Groups.size()) < batch.Count()) {
        const int page = batch.Pages.First + int(batch.Groups.size());
        if (!ended &&
            (page == batch.Pages.Last || !QFileInfo::exists(FCall.Scratch() + bitmapName(batch, page + 1))))
            return;
        batch.Groups.push_back(pageTask(batch, page));
        if (FCall.Context().ShareWork && batch.Groups.back()->HasWork())
            FCall.Context().ShareWork(batch.Groups.back());
    }
}

// The conversion of a rendered page as a task with its own result. Output
// names are reserved here, in page order, whichever thread then converts
// which page.
std::shared_ptr<TTaskGroup> TPdfRoute::pageTask(TBatch &batch, int page)
{
    const QString bitmap = bitmapName(batch, page);
    const qint64 size = QFileInfo(FCall.Scratch() + bitmap).size();
    ConversionResult &pageResult = batch.Results[size_t(page - batch.Pages.First)];
    if (size <= 0) {
        if (batch.Rendering.Success || !batch.Rendering.Why) {
            pageResult.Why = Reason(TReasonKind::Damaged);
            pageResult.Reason = QStringLiteral("PostScript interpreter rendered nothing");
        } else {
            pageResult.Why = batch.Rendering.Why;
            pageResult.Reason = batch.Rendering.Reason;
        }
        return std::make_shared<TTaskGroup>(std::vector<std::function<void()>>());
    }
    FCall.ReserveName(pageSource(page));
    // A page reduced whole is at its 96-dpi size already.
    TPageResize resize;
    resize.Fit.Box = batch.Pages.DownScale == PdfBoxScale;
    if (!resize.Fit.Box)
        resize = pageResize(FCall.Options(), bitmapSize(FCall.Scratch() + bitmap), FPlanner->PageSize(page));
    std::vector<std::function<void()>> task{[this, &pageResult, bitmap, size, resize, page] {
        TCall part(FCall, pageResult);
        pageResult.Success =
            ConvertPage(part, pageSource(page), bitmap, size, resize.Fit, resize.ScalePercent);
        if (!pageResult.Success && !pageResult.Why)
            pageResult.Why = Reason(TReasonKind::Other);
        QFile::remove(FCall.Scratch() + bitmap);
        if (pageResult.Success && FCall.Context().PageDone)
            FCall.Context().PageDone(page, ++FWritten, FPageCount, pageResult.Outputs.value(0));
    }};
    return std::make_shared<TTaskGroup>(std::move(task));
}

// Waits for a batch's pages (converting any still waiting itself) and takes
// their results in page order.
void TPdfRoute::collect(TBatch &batch)
{
    for (const auto &group : batch.Groups)
        group->Finish();
    // Only offered pages have a result (after a cancel, not every page is).
    for (size_t index = 0; index < batch.Groups.size(); ++index) {
        const int page = batch.Pages.First + int(index);
        const ConversionResult &pageResult = batch.Results[index];
        result().Printed += pageResult.Printed;
        result().Outputs += pageResult.Outputs;
        result().Existing += pageResult.Existing;
        if (pageResult.Cancelled)
            result().Cancelled = true;
        if (!pageResult.Success)
            FFailed.emplace(page, TPageFailure{pageResult.Why, pageResult.Reason});
    }
    batch.Groups.clear();
}

bool TPdfRoute::summarise()
{
    if (result().Cancelled) {
        result().Why = Reason(TReasonKind::Cancelled);
        result().Reason = QStringLiteral("cancelled");
        return false;
    }
    return FailPages(FCall, FFailed, FPageCount);
}

QString TPdfRoute::pageSource(int page) const
{
    return PageNameSource(FSource, page);
}
} // namespace

bool ConvertPdfPages(TCall &call, const QString &sourcePath)
{
    return TPdfRoute(call, sourcePath).Convert();
}
} // namespace Engine
