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
    if (result.Success && result.Outputs.isEmpty() && !result.Existing.isEmpty())
        result = SkippedResult(result.Existing);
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
    const QString inputPath = readFrom.isEmpty() ? sourcePath : readFrom;
    if (!call.OpenFor(inputPath))
        return result;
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
    case InputKind::Raster:
    case InputKind::Svg:
        break;
    }
    return ConvertRaster(options, fileName, type, 0, QString(), run);
}

TReason CheckOptions(const ConversionOptions &options)
{
    const QString part = Engine::NameTemplateProblem(options.NameTemplate);
    if (!part.isEmpty()) {
        TReason why = Reason(TReasonKind::BadNameTemplate);
        why.Detail = part;
        return why;
    }
    return Engine::OutputProblem(options);
}
