/*
 * Entry points for converting one file or a group of files. ConvertFile picks a route from the
 * input kind. Each route builds an Engine::TCall bound to its ConversionResult, runs the engine,
 * and passes the result through finished. finished turns a success that found every output already
 * there into a skip, and checks a failure's reason against the source file and the image tool's
 * pixel limits. ConvertGroup runs the engine once for many files, then converts one at a time,
 * with ConvertRaster, each file the group hands back.
 */
#include "conversion.h"

#include "engine/call.h"
#include "engine/nametemplate.h"
#include "engine/routes.h"
#include "engine/toollimits.h"
#include "formats.h"

#include <QFileInfo>

namespace
{
// A success that found every output there already wrote nothing: skipped.
// A failure the tools' words leave open is made exact by the source file.
ConversionResult &finished(ConversionResult &result, const QString &source)
{
    // SkippedResult builds a fresh result, so Printed, Quality, byte counts and anything else the
    // run set go back to their defaults.
    if (result.Success && result.Outputs.isEmpty() && !result.Existing.isEmpty())
        result = SkippedResult(result.Existing);
    // A cancelled failure keeps its reason untouched; any other failure gets at least Other before
    // CheckAgainstSource may refine it from the source file and the tool's output.
    if (!result.Success && !result.Cancelled) {
        if (!result.Why)
            result.Why = Reason(TReasonKind::Other);
        const Engine::TPixelLimits limits = Engine::ImageToolLimits();
        result.Why = CheckAgainstSource(result.Why, source, result.Printed, limits.Width, limits.Height, limits.Area);
    }
    return result;
}
} // namespace

ConversionResult SkippedResult(const QStringList &existing)
{
    ConversionResult result;
    result.Success = result.Skipped = true;
    result.Existing = existing;
    result.Why = Reason(TReasonKind::OutputExists);
    return result;
}

ConversionResult ConvertRaster(const ConversionOptions &options, const QString &sourcePath,
                               const QString &imageType, int scalePercent, const QString &readFrom,
                               const TRunContext &run)
{
    ConversionResult result;
    Engine::TCall call(options, run, result);
    // Only opening, linking, the file size and the reason check use inputPath; ConvertImage still
    // gets sourcePath as the source.
    const QString inputPath = readFrom.isEmpty() ? sourcePath : readFrom;
    // A failed open returns the result as the call left it, without going through finished.
    if (!call.OpenFor(inputPath))
        return result;
    // An empty entry means linking failed: Success stays false and ConvertImage is not called,
    // because of the short-circuit.
    const QString entry = call.LinkInput(inputPath, QStringLiteral("in"));
    // The plan's facts are those of the source itself, not of another input.
    const Engine::TPictureFacts *known =
        run.Plan && run.Plan->Known && readFrom.isEmpty() ? &run.Plan->Picture : nullptr;
    result.Success = !entry.isEmpty() && Engine::ConvertImage(call, sourcePath, entry, QFileInfo(inputPath).size(),
                                                              imageType, scalePercent, known);
    return finished(result, inputPath);
}

ConversionResult ConvertAi(const ConversionOptions &options, const QString &sourcePath,
                           const TRunContext &run)
{
    ConversionResult result;
    Engine::TCall call(options, run, result);
    result.Success = Engine::ConvertIllustrator(call, sourcePath);
    return finished(result, sourcePath);
}

ConversionResult ConvertPdf(const ConversionOptions &options, const QString &sourcePath,
                            const TRunContext &run)
{
    ConversionResult result;
    Engine::TCall call(options, run, result);
    result.Success = Engine::ConvertPdfPages(call, sourcePath);
    return finished(result, sourcePath);
}

ConversionResult ConvertFile(const ConversionOptions &options, const QString &fileName, const QString &type,
                             const TRunContext &run)
{
    switch (InputKindOf(type)) {
    // No tool runs and the result bypasses finished: Why is NotAnImage and Success stays false.
    case InputKind::None: {
        ConversionResult result;
        result.Why = Reason(TReasonKind::NotAnImage);
        result.Reason = QStringLiteral("not a supported image");
        return result;
    }
    case InputKind::Pdf:
        return ConvertPdf(options, fileName, run);
    case InputKind::Illustrator:
        return ConvertAi(options, fileName, run);
    // Raster and SVG sources share the raster route, with no scale (0) and read from the file
    // itself.
    case InputKind::Raster:
    case InputKind::Svg:
        break;
    }
    return ConvertRaster(options, fileName, type, 0, QString(), run);
}

bool GroupableFile(const ConversionOptions &options, const QString &fileName, const QString &type)
{
    return Engine::GroupableImage(options, fileName, type);
}

void ConvertGroup(const ConversionOptions &options, const QList<TGroupSource> &files, const TRunContext &run,
                  const std::function<void(int)> &onStarted,
                  const std::function<void(int, const ConversionResult &)> &onFinished)
{
    // paths and types are parallel lists with the same index k as files, the k that both callbacks
    // receive.
    QStringList paths;
    QStringList types;
    for (const TGroupSource &file : files) {
        paths << file.FileName;
        types << file.Type;
    }
    QList<int> alone;
    {
        ConversionResult groupResult;
        Engine::TCall group(options, run, groupResult);
        // Each result the group reports is passed through finished with its own file's path before
        // onFinished sees it; alone collects the indexes the shared run gave back.
        alone = Engine::ConvertImageGroup(group, paths, types, onStarted, [&](int k, ConversionResult &result) {
            onFinished(k, finished(result, paths.at(k)));
        });
    } // the group's scratch folder goes before the files converted alone make theirs
    for (const int k : std::as_const(alone)) {
        onStarted(k);
        // Each file converted alone gets a copy of the run context carrying its own Plan;
        // ConvertRaster applies finished itself.
        TRunContext own = run;
        own.Plan = files.at(k).Plan;
        onFinished(k, ConvertRaster(options, paths.at(k), types.at(k), 0, QString(), own));
    }
}

TReason CheckOptions(const ConversionOptions &options)
{
    // The name template is checked first: a problem there is returned with the offending part as
    // Detail, and the output checks run only when the template is usable.
    const QString part = Engine::NameTemplateProblem(options.NameTemplate);
    if (!part.isEmpty()) {
        TReason why = Reason(TReasonKind::BadNameTemplate);
        why.Detail = part;
        return why;
    }
    return Engine::OutputProblem(options);
}
