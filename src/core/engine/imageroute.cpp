#include "arguments.h"
#include "call.h"
#include "common.h"
#include "exif.h"
#include "formats.h"
#include "headerfacts.h"
#include "metadata.h"
#include "pagebitmap.h"
#include "pathparts.h"
#include "pdfplan.h"
#include "routes.h"
#include "svgrefs.h"
#include "tiffexif.h"
#include "toollimits.h"
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace Engine
{
namespace
{
// An sRGB colour profile to convert pixels into; empty when none is
// installed. Looked up on each call (a few file checks), since the program
// folder it looks in first can change.
QString srgbProfile()
{
    for (const QString &path : {ProgramFolder() + QStringLiteral("vendor/srgb.icc"),
                                QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"),
                                QStringLiteral("/usr/share/color/icc/sRGB.icc"),
                                QStringLiteral("/usr/share/color/icc/colord/sRGB.icc")})
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

// Measures the drawing inputName and sets the density that draws it at
// about the size the resize asks for.
bool measureDrawing(TCall &call, TImageFacts &facts, int timeoutMs)
{
    QString printed;
    if (!call.Run(ExternalTool::ImageTool, SvgMeasureArguments(facts.InputName), timeoutMs, false, &printed))
        return false;
    const double naturalWidth = SvgNaturalWidth(printed);
    if (naturalWidth <= 0)
        return call.Fail(TReasonKind::Damaged, QStringLiteral("image tool: the drawing's size could not be read"));
    // A drawing that keeps its own size is drawn at its own density.
    facts.DrawingTarget = DrawingWidth(call.Options(), naturalWidth);
    facts.SvgDensity = facts.DrawingTarget > 0 ? SvgDensity(printed, facts.DrawingTarget) : 0;
    return true;
}

TReason referenceOutside(const QString &reference)
{
    TReason why = Reason(TReasonKind::ReferenceOutside);
    why.Detail = reference;
    return why;
}

// Makes the pictures the drawing inputName refers to reachable in the
// scratch folder under the same relative names, each checked to be a file
// inside folder (the drawing's own folder, links followed); refuses the
// drawing when any reference is not.
bool linkDrawingReferences(TCall &call, const QString &inputName, const QString &folder)
{
    QFile file(call.Scratch() + inputName);
    if (!file.open(QIODevice::ReadOnly))
        return call.Fail(TReasonKind::NoPermission, QStringLiteral("the drawing could not be read"));
    const TSvgReferences references = SvgReferences(file.readAll());
    if (!references.Problem.isEmpty())
        return call.Fail(references.Refused.isNull() ? Reason(TReasonKind::Damaged)
                                                     : referenceOutside(references.Refused),
                         references.Problem);
    const QString root = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QString &name : references.Names) {
        const QFileInfo target(folder + name);
        const QString real = target.canonicalFilePath();
        if (root.size() < 2 || !real.startsWith(root) || !target.isFile())
            return call.Fail(referenceOutside(name),
                             QStringLiteral("the drawing refers to \"%1\", which is no file in its folder").arg(name));
        const QString entry = call.Scratch() + name;
        if (!QDir().mkpath(FolderPart(entry)) || !MakeReadEntry(real, entry))
            return call.Fail(TReasonKind::ScratchUnavailable,
                             QStringLiteral("the drawing refers to \"%1\", which could not be made ready").arg(name));
    }
    return true;
}

// Tells the input's page or frame count, colour space and profile. A run
// that fails leaves the facts of a plain picture (the conversion then tells
// what is wrong); only a cancel ends here, and, with countFails, a run that
// ran out of time.
bool inspect(TCall &call, const QString &inputName, int timeoutMs, TPictureFacts &picture,
             bool countFails = false)
{
    const TReason savedWhy = call.Result().Why;
    const QString saved = call.Result().Reason;
    QString printed;
    const bool ran =
        call.Run(ExternalTool::ImageTool, InspectArguments(inputName), timeoutMs, false, &printed);
    if (call.Result().Cancelled)
        return false;
    if (!ran && countFails && call.Result().Why.Kind == TReasonKind::TimedOut)
        return false;
    call.Result().Why = savedWhy;
    call.Result().Reason = saved;
    if (ran)
        picture = ParseInspection(printed);
    return true;
}

bool wroteOutput(TCall &call, const QString &name, const QString &tool)
{
    if (QFileInfo(call.Scratch() + name).size() > 0)
        return true;
    return call.Fail(TReasonKind::Other, tool + QStringLiteral(" wrote no output"));
}

// With KeepSmaller, a whole source already in the output format keeps its
// own bytes when the new file is larger: a copy of it is placed instead, and
// the row says so. Not with a resize (the size asked for would be lost) nor
// when metadata is stripped (the source's would stay).
bool placeSmaller(TCall &call, const TImageFacts &facts, const QString &nameSource, const QString &output)
{
    const ConversionOptions &options = call.Options();
    const QString source = call.Scratch() + facts.InputName;
    if (!options.KeepSmaller || options.UseWidth || !options.KeepMetadata || facts.Frame >= 0 ||
        facts.DropProfiles || facts.InputType != options.SaveFormat->Caption ||
        QFileInfo(call.Scratch() + output).size() <= QFileInfo(source).size())
        return call.Place(output, nameSource);
    const QString kept = call.FreshName(QStringLiteral("kept"), options.SaveFormat->Extension);
    if (!QFile::copy(source, call.Scratch() + kept))
        return call.Fail(TReasonKind::ScratchUnavailable, QStringLiteral("the source could not be copied to the scratch folder"));
    QFile::remove(call.Scratch() + output);
    if (!call.Place(kept, nameSource))
        return false;
    call.Result().Why = Reason(TReasonKind::KeptOriginal);
    call.Result().Reason = QStringLiteral("the original is smaller and is kept as it is");
    return true;
}

// The source's metadata put into the output where its writer left it out
// (the image tool keeps what it read, in the formats it writes it to).
bool carryMetadata(TCall &call, const TSourceMetadata &metadata, const QString &output)
{
    QString reason;
    if (call.Options().KeepMetadata &&
        !CarryMetadata(metadata, call.Scratch() + output, call.Options().SaveFormat->Extension, &reason))
        return call.Fail(TReasonKind::Other, reason);
    return true;
}

// The direct route after the image tool wrote facts.OutputName.
bool finishDirect(TCall &call, const TImageFacts &facts, const TSourceMetadata &metadata, const QString &nameSource)
{
    return wroteOutput(call, facts.OutputName, QStringLiteral("image tool")) &&
           carryMetadata(call, metadata, facts.OutputName) && placeSmaller(call, facts, nameSource, facts.OutputName);
}

// Gives the JPEG's JFIF header a density ("96 96 PixelsPerInch"; the
// encoder gets none through a PPM).
bool setDensity(TCall &call, const QString &jpeg, const QString &density)
{
    // A chosen density stands for every picture, in dots per inch.
    const int dpi = call.Options().Dpi;
    const QByteArray fields = dpi > 0 ? JfifDensity(dpi) : JfifDensity(density);
    if (fields.isEmpty())
        return true;
    QFile file(call.Scratch() + jpeg);
    if (!file.open(QIODevice::ReadWrite))
        return call.Fail(TReasonKind::Other, QStringLiteral("JPEG encoder: output unreadable"));
    // SOI, APP0 of 16 bytes, "JFIF\0", version; then unit and densities.
    const QByteArray head = file.read(13);
    if (head.size() == 13 && head.startsWith(QByteArrayView("\xff\xd8\xff\xe0\x00\x10JFIF\0", 11)) &&
        file.seek(13))
        file.write(fields);
    return true;
}

// The density the image tool wrote to densityName.
QString printedDensity(TCall &call, const QString &densityName)
{
    QFile printed(call.Scratch() + densityName);
    return printed.open(QIODevice::ReadOnly) ? QString::fromUtf8(printed.read(256)) : QString();
}

// Encodes the prepared picture at a quality into a fresh scratch file,
// finished as the output would be (density, EXIF), and names it; false
// (with the reason) when that failed.
using TEncode = std::function<bool(int quality, QString &name)>;

// The most encodes the search for a target size makes for one picture.
constexpr int MaxTargetEncodes = 7;

bool targetsSize(const ConversionOptions &options)
{
    return options.MaxSizeKB > 0 && options.SaveFormat->TakesTargetSize;
}

// The next quality to try between good (the highest known to fit, or none
// below the range) and bad (the lowest known not to), with encodes left:
// where the file's size, taken as falling exponentially with the quality,
// meets the target, kept where either answer leaves few enough qualities for
// the encodes that follow (so a bisection at worst).
int nextQuality(int good, qint64 goodBytes, int bad, qint64 badBytes, qint64 target, int encodes)
{
    const int half = 1 << (encodes - 1);
    const int low = std::max(good + 1, bad - half);
    const int high = std::min(bad - 1, good + half);
    // About 3 % less for each step down the quality scale, for the side not yet met.
    constexpr double slope = 0.03;
    const double logTarget = std::log(double(target));
    double at = 0;
    if (good >= FormatLimits::MinQuality && bad <= FormatLimits::MaxQuality)
        at = good + (bad - good) * (logTarget - std::log(double(goodBytes))) /
                        (std::log(double(badBytes)) - std::log(double(goodBytes)));
    else if (bad <= FormatLimits::MaxQuality)
        at = bad - (std::log(double(badBytes)) - logTarget) / slope;
    else
        at = good + (logTarget - std::log(double(goodBytes))) / slope;
    return std::clamp(std::isfinite(at) ? int(std::floor(at)) : (low + high) / 2, low, high);
}

// The highest quality from the lowest to the options' quality whose file is
// at most the target size: the quality asked for first, then a search that
// halves the qualities left at worst, in at most MaxTargetEncodes encodes.
// chosen names the file; without one, the row fails with the size the
// lowest quality gave.
bool encodeWithin(TCall &call, const TEncode &encode, QString &chosen)
{
    const qint64 target = qint64(call.Options().MaxSizeKB) * 1000;
    int good = FormatLimits::MinQuality - 1;
    int bad = call.Options().Quality + 1;
    qint64 goodBytes = 0;
    qint64 badBytes = 0;
    QString goodName;
    int quality = call.Options().Quality;
    for (int encodes = MaxTargetEncodes; bad - good > 1 && encodes > 0;) {
        QString name;
        if (!encode(quality, name))
            return false;
        const qint64 bytes = QFileInfo(call.Scratch() + name).size();
        // Only the best file that fits is kept.
        if (bytes <= target) {
            if (!goodName.isEmpty())
                QFile::remove(call.Scratch() + goodName);
            std::tie(good, goodBytes, goodName) = std::tuple(quality, bytes, name);
        } else {
            QFile::remove(call.Scratch() + name);
            std::tie(bad, badBytes) = std::pair(quality, bytes);
        }
        if (--encodes > 0 && bad - good > 1)
            quality = nextQuality(good, goodBytes, bad, badBytes, target, encodes);
    }
    if (goodName.isEmpty()) {
        TReason why = Reason(TReasonKind::OverTargetSize);
        why.Value = badBytes;
        why.Limit = QString::number(target);
        return call.Fail(why, QStringLiteral("even at quality %1 the output is %2 bytes, over the target of %3")
                                  .arg(bad)
                                  .arg(badBytes)
                                  .arg(target));
    }
    call.Result().Quality = good;
    chosen = goodName;
    return true;
}

// The JPEG encoder's run on the bitmap pixels at a quality, finished with
// the density and, from exifSource when not empty, the EXIF data.
TEncode jpegTrials(TCall &call, const QString &pixels, const QString &density, const TSourceMetadata &metadata,
                   int timeoutMs)
{
    return [&call, pixels, density, &metadata, timeoutMs](int quality, QString &name) {
        name = call.FreshName(QStringLiteral("out"), ScratchOutputExtension(*call.Options().SaveFormat));
        if (!call.Run(ExternalTool::JpegEncoder,
                      {QStringLiteral("-quality"), QString::number(quality), QStringLiteral("-outfile"), name,
                       pixels},
                      timeoutMs, true) ||
            !wroteOutput(call, name, QStringLiteral("JPEG encoder")) || !setDensity(call, name, density))
            return false;
        return carryMetadata(call, metadata, name);
    };
}

// Decodes and resizes the input once, into the image tool's own uncompressed
// file (pixels, profiles and frames as they are), then encodes that at the
// qualities the search for the target size tries.
bool runDirectWithin(TCall &call, TImageFacts facts, const TSourceMetadata &metadata, const QString &nameSource,
                     int timeoutMs)
{
    const QString prepared = call.FreshName(QStringLiteral("pixels"), QStringLiteral("mpc"));
    facts.OutputName = QStringLiteral("MPC:") + prepared;
    const TImageArguments lists = ImageArguments(call.Options(), facts);
    const auto removePrepared = [&call, &prepared] {
        QFile::remove(call.Scratch() + prepared);
        QFile::remove(call.Scratch() + WithoutExtension(prepared) + QStringLiteral(".cache"));
    };
    if (!call.Run(ExternalTool::ImageTool, lists.ImageTool, timeoutMs, true)) {
        removePrepared();
        return false;
    }
    const TEncode encode = [&](int quality, QString &name) {
        name = call.FreshName(QStringLiteral("out"), call.Options().SaveFormat->Extension);
        QStringList arguments;
        if (facts.ToolThreads > 0)
            arguments << QStringLiteral("-limit") << QStringLiteral("thread") << QString::number(facts.ToolThreads);
        arguments << prepared << QStringLiteral("-quality") << QString::number(quality) << name;
        return call.Run(ExternalTool::ImageTool, arguments, timeoutMs, true) &&
               wroteOutput(call, name, QStringLiteral("image tool")) && carryMetadata(call, metadata, name);
    };
    QString chosen;
    const bool found = encodeWithin(call, encode, chosen);
    removePrepared();
    return found && placeSmaller(call, facts, nameSource, chosen);
}

// The JPEG route with a target size: the image tool's bitmap is written to a
// file once and encoded at the qualities the search tries.
bool runJpegWithin(TCall &call, TImageFacts facts, const TSourceMetadata &metadata, const QString &nameSource,
                   int timeoutMs)
{
    const QString pixels = call.FreshName(QStringLiteral("pixels"), QStringLiteral("ppm"));
    facts.DensityName = call.FreshName(QStringLiteral("density"), QStringLiteral("txt"));
    TImageArguments lists = ImageArguments(call.Options(), facts);
    lists.ImageTool.last() = QStringLiteral("PPM:") + pixels;
    QString chosen;
    const bool found =
        call.Run(ExternalTool::ImageTool, lists.ImageTool, timeoutMs, true) &&
        wroteOutput(call, pixels, QStringLiteral("image tool")) &&
        encodeWithin(call,
                     jpegTrials(call, pixels, printedDensity(call, facts.DensityName), metadata, timeoutMs),
                     chosen);
    QFile::remove(call.Scratch() + pixels);
    return found && placeSmaller(call, facts, nameSource, chosen);
}

bool runDirect(TCall &call, const TImageFacts &facts, const TSourceMetadata &metadata, const QString &nameSource,
               int timeoutMs)
{
    if (targetsSize(call.Options()))
        return runDirectWithin(call, facts, metadata, nameSource, timeoutMs);
    const TImageArguments lists = ImageArguments(call.Options(), facts);
    return call.Run(ExternalTool::ImageTool, lists.ImageTool, timeoutMs, true) &&
           finishDirect(call, facts, metadata, nameSource);
}

// The JPEG route after the encoder wrote facts.OutputName.
bool finishJpeg(TCall &call, const TImageFacts &facts, const TSourceMetadata &metadata, const QString &nameSource)
{
    return wroteOutput(call, facts.OutputName, QStringLiteral("JPEG encoder")) &&
           setDensity(call, facts.OutputName, printedDensity(call, facts.DensityName)) &&
           carryMetadata(call, metadata, facts.OutputName) && placeSmaller(call, facts, nameSource, facts.OutputName);
}

bool runJpeg(TCall &call, TImageFacts facts, const TSourceMetadata &metadata, const QString &nameSource,
             int timeoutMs)
{
    if (targetsSize(call.Options()))
        return runJpegWithin(call, facts, metadata, nameSource, timeoutMs);
    facts.DensityName = call.FreshName(QStringLiteral("density"), QStringLiteral("txt"));
    const TImageArguments lists = ImageArguments(call.Options(), facts);
    return call.RunPipe(ExternalTool::ImageTool, lists.ImageTool, ExternalTool::JpegEncoder, lists.Encoder,
                        timeoutMs) &&
           finishJpeg(call, facts, metadata, nameSource);
}

bool runEncoders(TCall &call, TImageFacts facts, const TSourceMetadata &metadata, const QString &nameSource,
                 int timeoutMs)
{
    const TOutputFormat &format = *call.Options().SaveFormat;
    facts.OutputName = call.FreshName(QStringLiteral("out"), ScratchOutputExtension(format));
    if (format.JpegRoute)
        return runJpeg(call, facts, metadata, nameSource, timeoutMs);
    return runDirect(call, facts, metadata, nameSource, timeoutMs);
}

// The source's own metadata (when kept, or needed for its orientation);
// sets facts.Turn where the image tool would not turn the picture itself.
// A rendered page carries none. The image tool turns a JPEG or TIFF by its
// orientation itself, but not these; and a HEIF container that says how to
// turn its picture is obeyed by its decoder.
TSourceMetadata sourceMetadata(TCall &call, TImageFacts &facts)
{
    static const QStringList unturned{QStringLiteral("WEBP"), QStringLiteral("PNG"), QStringLiteral("HEIC"),
                                      QStringLiteral("AVIF")};
    const bool turnHere = unturned.contains(facts.InputType);
    TSourceMetadata metadata;
    if (!facts.DropProfiles && (call.Options().KeepMetadata || turnHere))
        metadata = ReadSourceMetadata(call.Scratch() + facts.InputName);
    if (!metadata.Turned && turnHere)
        facts.Turn = ExifOrientation(metadata.Exif);
    return metadata;
}

// One picture (facts.Frame, or all the output holds) to the output format.
// A colour profile the colour engine refuses (damaged, cut short) is
// dropped and the picture converted once more as sRGB, with a note, rather
// than the file failing in every format.
bool runRoute(TCall &call, TImageFacts facts, const QString &nameSource, int timeoutMs)
{
    if (call.OutputAlreadyThere(nameSource))
        return true;
    const TSourceMetadata metadata = sourceMetadata(call, facts);
    if (call.Options().SaveFormat->JpegRoute)
        facts.Profile = srgbProfile();
    const qsizetype printedBefore = call.Result().Printed.size();
    if (runEncoders(call, facts, metadata, nameSource, timeoutMs))
        return true;
    if (facts.Profile.isEmpty() || facts.DropProfiles || call.Result().Cancelled ||
        !ToolRefusedProfile(call.Result().Printed.mid(printedBefore)))
        return false;
    call.Result().Why = TReason();
    call.Result().Reason.clear();
    facts.DropColourProfile = true;
    facts.Profile.clear();
    if (!runEncoders(call, facts, metadata, nameSource, timeoutMs))
        return false;
    if (!call.Result().Why) {
        call.Result().Why = Reason(TReasonKind::ProfileIgnored);
        call.Result().Reason = ReasonText(call.Result().Why, QStringLiteral("en"));
    }
    return true;
}

// A page whose pixels are at hand (corrected here) to JPG: the encoder
// reads them from a PPM file, with no image tool run. The page's bitmap
// (inputName) is gone once the pixels are written, so the page takes no
// more scratch disk than before. A rendered page has no EXIF data to keep.
bool runPageJpeg(TCall &call, const TPageBitmap &page, const QString &inputName, const QString &nameSource,
                 int timeoutMs)
{
    if (call.OutputAlreadyThere(nameSource))
        return true;
    QFile::remove(call.Scratch() + inputName);
    const QString pixels = call.FreshName(QStringLiteral("pixels"), QStringLiteral("ppm"));
    if (!WritePpm(call.Scratch() + pixels, page)) {
        QFile::remove(call.Scratch() + pixels);
        return call.Fail(TReasonKind::ScratchUnavailable, QStringLiteral("the page could not be written to the scratch folder"));
    }
    if (targetsSize(call.Options())) {
        QString chosen;
        const TSourceMetadata none; // a rendered page carries none
        const bool found = encodeWithin(call, jpegTrials(call, pixels, DensityText(page), none, timeoutMs), chosen);
        QFile::remove(call.Scratch() + pixels);
        return found && call.Place(chosen, nameSource);
    }
    const QString output = call.FreshName(QStringLiteral("out"), ScratchOutputExtension(*call.Options().SaveFormat));
    const bool encoded = call.Run(ExternalTool::JpegEncoder,
                                  {QStringLiteral("-quality"), QString::number(call.Options().Quality),
                                   QStringLiteral("-outfile"), output, pixels},
                                  timeoutMs, true);
    QFile::remove(call.Scratch() + pixels);
    if (!encoded || !wroteOutput(call, output, QStringLiteral("JPEG encoder")) ||
        !setDensity(call, output, DensityText(page)))
        return false;
    return call.Place(output, nameSource);
}

// A page made its exact 96-dpi size here, as the image tool would (the
// fit's canvas, resize and crop): a JPG is encoded straight from the
// pixels, any other format written by the image tool from them (read from
// a PPM, the quickest to read). A 14-megapixel canvas never exists.
bool runResampledPage(TCall &call, const TPageBitmap &rendered, const TPageFit &fit, TImageFacts facts,
                      const QString &nameSource, int timeoutMs)
{
    const QSize source = fit.Canvas.isValid() ? fit.Canvas : QSize(rendered.Width, rendered.Height);
    TPageBitmap page = ResamplePage(rendered, fit.Keep, double(source.width()) / fit.Resize.width(),
                                    double(source.height()) / fit.Resize.height());
    page.XResolution = page.YResolution = PdfPageDpi;
    page.ResolutionUnit = QStringLiteral("PixelsPerInch");
    if (call.Options().SaveFormat->JpegRoute)
        return runPageJpeg(call, page, facts.InputName, nameSource, timeoutMs);
    QFile::remove(call.Scratch() + facts.InputName);
    const QString pixels = call.FreshName(QStringLiteral("pixels"), QStringLiteral("ppm"));
    if (!WritePpm(call.Scratch() + pixels, page)) {
        QFile::remove(call.Scratch() + pixels);
        return call.Fail(TReasonKind::ScratchUnavailable,
                         QStringLiteral("the page could not be written to the scratch folder"));
    }
    facts.InputType = QStringLiteral("PPM");
    facts.InputName = pixels;
    facts.PageFit = TPageFit();
    facts.PageFit.At96 = true;
    const bool done = runRoute(call, facts, nameSource, timeoutMs);
    QFile::remove(call.Scratch() + pixels);
    return done;
}

// Each of count pages to a file of its own, "name-001.ext", ...; succeeds
// only when every page was written, and names the pages that failed.
bool runPages(TCall &call, const TImageFacts &facts, const QString &nameSource, int count, int timeoutMs)
{
    TPageFailures failed;
    TReason note;
    for (int page = 1; page <= count; ++page) {
        ConversionResult pageResult;
        TCall part(call, pageResult);
        TImageFacts pageFacts = facts;
        pageFacts.Frame = page - 1;
        pageResult.Success = runRoute(part, pageFacts, PageSource(nameSource, page), timeoutMs);
        call.Result().Printed += pageResult.Printed;
        call.Result().Outputs += pageResult.Outputs;
        call.Result().Existing += pageResult.Existing;
        if (pageResult.Cancelled)
            return call.Cancelled();
        if (!pageResult.Success)
            failed.emplace(page, TPageFailure{pageResult.Why, pageResult.Reason});
        else if (pageResult.Why.Kind == TReasonKind::ProfileIgnored)
            note = pageResult.Why;
    }
    if (!FailPages(call, failed, count))
        return false;
    if (note && !call.Result().Why) {
        call.Result().Why = note;
        call.Result().Reason = ReasonText(note, QStringLiteral("en"));
    }
    return true;
}

// The input's pictures to the output: a multi-page source to a format that
// holds one page gives a file per page; an animation to a format that holds
// one picture gives its first frame, and says so.
bool runPictures(TCall &call, TImageFacts &facts, const QString &nameSource, int timeoutMs,
                 const TPictureFacts &picture)
{
    const TOutputFormat *known = call.Options().SaveFormat;
    facts.Pages = TypeHoldsPages(facts.InputType);
    if (picture.Profiled || picture.Cmyk)
        facts.Profile = srgbProfile();
    facts.Cmyk = picture.Cmyk;
    facts.Depth = picture.Depth;
    if (picture.Count > 1 && facts.Pages && !known->HoldsPages)
        return runPages(call, facts, nameSource, picture.Count, timeoutMs);
    if (picture.Count > 1 && TypeHoldsSizes(facts.InputType))
        facts.Frame = picture.Largest;
    if (!runRoute(call, facts, nameSource, timeoutMs))
        return false;
    if (picture.Count > 1 && TypeHoldsFrames(facts.InputType) && !known->HoldsFrames &&
        call.Result().Existing.isEmpty() && !call.Result().Why) {
        call.Result().Why.Kind = TReasonKind::FirstOfFrames;
        call.Result().Why.Pages = picture.Count;
        call.Result().Reason = QStringLiteral("first of %1 frames").arg(picture.Count);
    }
    return true;
}
} // namespace

QString PageSource(const QString &nameSource, int page)
{
    return PageNameSource(nameSource, page);
}

TReason OutputProblem(const ConversionOptions &options)
{
    const TReason problem = OptionsProblem(options, options.UseWidth ? ImageToolLimits().Width : 0);
    if (problem || FormatUnavailableReason(*options.SaveFormat).isEmpty())
        return problem;
    TReason why = Reason(TReasonKind::FormatNotWritable);
    why.Detail = options.SaveFormat->Caption;
    return why;
}

bool ConvertImage(TCall &call, const QString &nameSource, const QString &inputName, qint64 inputBytes,
                  const QString &imageType, int scalePercent, const TPictureFacts *known)
{
    const ConversionOptions &options = call.Options();
    if (const TReason problem = OutputProblem(options))
        return call.Fail(problem, ReasonText(problem, QStringLiteral("en")));

    const int timeoutMs = call.TimeoutMs(inputBytes);
    TImageFacts facts;
    facts.InputType = imageType;
    facts.InputName = inputName;
    facts.ScalePercent = scalePercent;
    facts.ToolThreads = call.Context().ToolThreads;
    if (InputKindOf(imageType) == InputKind::Svg) {
        if (!linkDrawingReferences(call, inputName, FolderPart(nameSource)) ||
            (options.UseWidth && !measureDrawing(call, facts, timeoutMs)))
            return false;
        return runRoute(call, facts, nameSource, timeoutMs);
    }
    TPictureFacts picture;
    // The plan may have read the pictures already. The bitmaps of rendered
    // pages carry neither profiles nor pages; the headers of a JPEG or PNG
    // tell what the image tool would, without its run.
    if (known)
        picture = *known;
    else if (imageType != QLatin1String("BMP") &&
             !ReadHeaderFacts(call.Scratch() + inputName, imageType, picture) &&
             !inspect(call, inputName, timeoutMs, picture))
        return false;
    return runPictures(call, facts, nameSource, timeoutMs, picture);
}

void PrepareGroupedImage(TCall &call, TImageFacts &facts, const TPictureFacts &picture, TSourceMetadata &metadata)
{
    const TOutputFormat &format = *call.Options().SaveFormat;
    metadata = sourceMetadata(call, facts);
    if (picture.Profiled || picture.Cmyk || format.JpegRoute)
        facts.Profile = srgbProfile();
    facts.Cmyk = picture.Cmyk;
    facts.OutputName = call.FreshName(QStringLiteral("out"), ScratchOutputExtension(format));
    if (format.JpegRoute)
        facts.DensityName = call.FreshName(QStringLiteral("density"), QStringLiteral("txt"));
}

bool FinishGroupedImage(TCall &call, const TImageFacts &facts, const TSourceMetadata &metadata, const QString &pixels,
                        const QString &nameSource, int timeoutMs)
{
    if (!call.Options().SaveFormat->JpegRoute)
        return finishDirect(call, facts, metadata, nameSource);
    // The encoder reads the bitmap from its file as it would from the pipe.
    QStringList encoder = ImageArguments(call.Options(), facts).Encoder;
    encoder << pixels;
    const bool encoded = call.Run(ExternalTool::JpegEncoder, encoder, timeoutMs, true);
    QFile::remove(call.Scratch() + pixels);
    return encoded && finishJpeg(call, facts, metadata, nameSource);
}

bool ConvertPage(TCall &call, const QString &nameSource, const QString &inputName, qint64 inputBytes,
                 const TPageFit &fit, int scalePercent)
{
    // The PDF route checked the options once, before rendering any page.
    // A rendered page is one plain sRGB picture: nothing to inspect. An
    // uncompressed TIFF page would pass its compression on to a TIFF output.
    TImageFacts facts;
    const bool tiff = inputName.endsWith(QLatin1String(".tif"));
    facts.InputType = tiff ? QStringLiteral("TIFF") : QStringLiteral("PNG");
    if (tiff && call.Options().SaveFormat->Extension == QLatin1String("tiff"))
        facts.Compression = QStringLiteral("Zip");
    facts.InputName = inputName;
    facts.PageFit = fit;
    facts.ScalePercent = scalePercent;
    facts.Frame = 0;
    facts.DropProfiles = true;
    facts.ToolThreads = call.Context().ToolThreads;
    const int timeoutMs = call.TimeoutMs(inputBytes);
    // A page reduced whole by the interpreter's box is corrected here when
    // its TIFF can be read: a JPG is encoded straight from the pixels, any
    // other format read by the image tool from the corrected file. A page
    // brought to its 96-dpi size is resized here too. Any other page takes
    // the image tool's kernel or resize.
    TPageBitmap page;
    if (fit.Resize.isValid() && fit.Keep.isValid() && tiff && ReadPageTiff(call.Scratch() + inputName, page))
        return runResampledPage(call, page, fit, facts, nameSource, timeoutMs);
    if (fit.Box && tiff && ReadPageTiff(call.Scratch() + inputName, page)) {
        CorrectBox(page);
        if (call.Options().SaveFormat->JpegRoute)
            return runPageJpeg(call, page, inputName, nameSource, timeoutMs);
        if (!WritePageTiffPixels(call.Scratch() + inputName, page))
            return call.Fail(TReasonKind::ScratchUnavailable, QStringLiteral("the page could not be written to the scratch folder"));
        facts.PageFit.Box = false;
    }
    return runRoute(call, facts, nameSource, timeoutMs);
}

bool PlanPictures(const ConversionOptions &options, const QString &sourcePath, const QString &imageType,
                  const TRunContext &run, TItemPlan &plan, ConversionResult &result)
{
    if (!TypeHoldsPages(imageType) || options.SaveFormat->HoldsPages)
        return true;
    TCall call(options, run, result);
    // A source that cannot be reached is left to the conversion, which says why.
    if (!call.OpenFor(sourcePath)) {
        result = ConversionResult();
        return true;
    }
    const QString entry = call.LinkInput(sourcePath, QStringLiteral("in"));
    if (entry.isEmpty())
        return false;
    if (!inspect(call, entry, call.TimeoutMs(QFileInfo(sourcePath).size()), plan.Picture, true))
        return false;
    plan.Known = true;
    return true;
}

void HoldOutputs(const ConversionOptions &options, const QString &sourcePath, const QString &imageType,
                 TOutputNames &names, TItemPlan &plan)
{
    const InputKind kind = InputKindOf(imageType);
    // A PDF writes only page files, whose names its pages hold in page order
    // as they are rendered; a name of its own would only push a later
    // "name.ext" to "name (1).ext".
    if (kind == InputKind::None || kind == InputKind::Pdf)
        return;
    const int pages = plan.Known && TypeHoldsPages(imageType) ? plan.Picture.Count : 1;
    if (pages <= 1)
        plan.Outputs << names.Reserve(options, sourcePath);
    for (int page = 1; pages > 1 && page <= pages; ++page)
        plan.Outputs << names.Reserve(options, PageSource(sourcePath, page));
    // A name that waits for the output's size is decided when it is placed.
    plan.Outputs.removeAll(QString());
    plan.AllThere = options.Existing == TExistingPolicy::Skip && plan.Outputs.size() == qMax(pages, 1) &&
                    std::all_of(plan.Outputs.cbegin(), plan.Outputs.cend(), [&names](const QString &path) {
                        return HoldsEarlierOutput(path) && !names.IsSource(path);
                    });
}

bool ConvertIllustrator(TCall &call, const QString &sourcePath)
{
    if (!call.OpenFor(sourcePath))
        return false;
    if (call.OutputAlreadyThere(sourcePath))
        return true;
    const QString entry = call.LinkInput(sourcePath, QStringLiteral("in"));
    if (entry.isEmpty())
        return false;
    // The interpreter may read the document and nothing else, and write only
    // its output and its own temporary files in the scratch folder.
    const QString rendered = call.FreshName(QStringLiteral("render"), QStringLiteral("png"));
    if (!call.Run(ExternalTool::Interpreter, AiRenderArguments(entry, rendered),
                  call.TimeoutMs(QFileInfo(sourcePath).size()), false))
        return false;
    const qint64 renderedBytes = QFileInfo(call.Scratch() + rendered).size();
    if (renderedBytes <= 0)
        return call.Fail(TReasonKind::Damaged, QStringLiteral("PostScript interpreter rendered nothing"));
    return ConvertImage(call, sourcePath, rendered, renderedBytes, QStringLiteral("PNG"), 0);
}
} // namespace Engine
