#include "arguments.h"

#include "formats.h"
#include "pagebitmap.h"
#include "pathparts.h"
#include "pdfplan.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Engine
{
namespace
{
// Pixels with a colour profile, or in CMYK, into sRGB on the direct route
// (the JPEG route does it for every picture, later); and, for an output
// without transparency, transparent pixels composed over white, so that
// neither black nor a colour hidden under them shows.
QStringList coloursAndAlpha(const ConversionOptions &options, const TImageFacts &facts, bool jpegRoute)
{
    QStringList arguments;
    if (!jpegRoute && !facts.Profile.isEmpty())
        arguments << QStringLiteral("-profile") << facts.Profile;
    if (!jpegRoute && facts.Cmyk)
        arguments << QStringLiteral("-colorspace") << QStringLiteral("sRGB");
    if (!options.SaveFormat->HasAlpha)
        arguments << QStringLiteral("-background") << QStringLiteral("white") << QStringLiteral("-alpha")
                  << QStringLiteral("remove");
    // A GIF pixel is transparent or opaque; its writer would drop every
    // pixel at most half opaque. Partly transparent pixels are laid over
    // white instead, as where no transparency is held, and made opaque;
    // fully transparent ones stay so. Frame by frame: the colour becomes
    // 1 - a(1 - c), the alpha 1 wherever it was above 0. Sources that hold
    // no partial transparency (a GIF, a JPEG, a rendered page) are left alone.
    const bool partlyTransparent = facts.InputType != QLatin1String("GIF") &&
                                   facts.InputType != QLatin1String("JPG") && !facts.DropProfiles;
    if (options.SaveFormat->HasAlpha && options.SaveFormat->OnOffAlpha && partlyTransparent)
        arguments << QStringLiteral("-channel") << QStringLiteral("RGB") << QStringLiteral("-negate")
                  << QStringLiteral("+channel") << QStringLiteral("-alpha") << QStringLiteral("associate")
                  << QStringLiteral("-alpha") << QStringLiteral("on") << QStringLiteral("-channel")
                  << QStringLiteral("RGB") << QStringLiteral("-negate") << QStringLiteral("-channel")
                  << QStringLiteral("A") << QStringLiteral("-threshold") << QStringLiteral("0")
                  << QStringLiteral("+channel");
    return arguments;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QStringList pageFit(const TPageFit &fit)
{
    QStringList arguments;
    if (fit.Canvas.isValid())
        arguments << QStringLiteral("-background") << QStringLiteral("white") << QStringLiteral("-gravity")
                  << QStringLiteral("NorthWest") << QStringLiteral("-extent") << sizeText(fit.Canvas);
    if (fit.Resize.isValid())
        arguments << QStringLiteral("-resize") << sizeText(fit.Resize) + QLatin1Char('!');
    if (fit.Resize.isValid() && fit.Keep != fit.Resize)
        arguments << QStringLiteral("-crop") << sizeText(fit.Keep) + QStringLiteral("+0+0")
                  << QStringLiteral("+repage");
    // The page is at its 96-dpi size now, and says so: the render's own
    // resolution would make it print at half its size.
    if (fit.Resize.isValid() || fit.At96)
        arguments << QStringLiteral("-units") << QStringLiteral("PixelsPerInch") << QStringLiteral("-density")
                  << QString::number(PdfPageDpi);
    if (fit.Box)
        arguments << QStringLiteral("-morphology") << QStringLiteral("Convolve") << BoxCorrection();
    return arguments;
}

// The operators that turn a picture of EXIF orientation upright, for a
// source whose orientation the image tool does not read itself.
QStringList orientationOperators(int orientation)
{
    switch (orientation) {
    case 2:
        return {QStringLiteral("-flop")};
    case 3:
        return {QStringLiteral("-rotate"), QStringLiteral("180")};
    case 4:
        return {QStringLiteral("-flip")};
    case 5:
        return {QStringLiteral("-transpose")};
    case 6:
        return {QStringLiteral("-rotate"), QStringLiteral("90")};
    case 7:
        return {QStringLiteral("-transverse")};
    case 8:
        return {QStringLiteral("-rotate"), QStringLiteral("270")};
    default:
        return {};
    }
}

// The input, the turn and the resize: what both routes start with.
QStringList readAndResize(const ConversionOptions &options, const TImageFacts &facts, bool jpegRoute)
{
    const bool svg = InputKindOf(facts.InputType) == InputKind::Svg;
    const TOutputFormat &format = *options.SaveFormat;
    // Formats that hold an animation keep every frame of one, TIFF every
    // page of a TIFF; others, and every other source, take the first picture
    // (or the one asked for).
    const bool allFrames =
        facts.Frame < 0 &&
        (facts.Pages ? format.HoldsPages : format.HoldsFrames && TypeHoldsFrames(facts.InputType));
    QStringList arguments;
    if (facts.ToolThreads > 0)
        arguments << QStringLiteral("-limit") << QStringLiteral("thread")
                  << QString::number(facts.ToolThreads);
    if (svg)
        arguments << QStringLiteral("-background") << QStringLiteral("none");
    if (svg && options.UseWidth && facts.SvgDensity > 0)
        arguments << QStringLiteral("-density") << QString::number(facts.SvgDensity, 'f', 0);
    const int frame = facts.Frame < 0 ? 0 : facts.Frame;
    arguments << (allFrames ? facts.InputName : facts.InputName + QStringLiteral("[%1]").arg(frame));
    // The interpreter tags its pages with its own sRGB profile; the page is
    // plain pixels, as a bitmap without one (and a grey PNG takes no RGB
    // profile).
    if (facts.DropProfiles)
        arguments << QStringLiteral("+profile") << QStringLiteral("*");
    else if (facts.DropColourProfile)
        arguments << QStringLiteral("+profile") << QStringLiteral("icc");
    arguments << orientationOperators(facts.Turn) << QStringLiteral("-auto-orient");
    if (facts.PageFit.Resize.isValid() || facts.PageFit.Box || facts.PageFit.At96) {
        arguments << pageFit(facts.PageFit);
    } else {
        QStringList geometries = ResizeGeometries(options, facts.ScalePercent);
        // A drawing's percentage is of its own size, which the drawing density
        // changes: it becomes the width it stands for.
        if (svg && options.UseWidth && options.ResizeMode == TResizeMode::Percent)
            geometries = facts.DrawingTarget > 0
                             ? QStringList{QString::number(facts.DrawingTarget) + QLatin1Char('x')}
                             : QStringList();
        for (const QString &geometry : geometries)
            arguments << QStringLiteral("-resize") << geometry;
    }
    arguments << coloursAndAlpha(options, facts, jpegRoute);
    if (!options.KeepMetadata && !jpegRoute)
        arguments << QStringLiteral("-strip");
    // A chosen density, whatever the picture had; the pixels stay as they are.
    if (options.Dpi > 0)
        arguments << QStringLiteral("-units") << QStringLiteral("PixelsPerInch") << QStringLiteral("-density")
                  << QString::number(options.Dpi);
    return arguments;
}
QString percentText(double percent)
{
    return QString::number(percent, 'g', 6) + QLatin1Char('%');
}

// The size the chosen mode asks for, in the tool's geometry: "W" + "x" for a
// width, "NxN" for a longest edge, "WxH" for a box.
QString pixelGeometry(const ConversionOptions &options)
{
    switch (options.ResizeMode) {
    case TResizeMode::LongEdge:
        return QStringLiteral("%1x%1").arg(options.LongEdge);
    case TResizeMode::Fit:
        return QStringLiteral("%1x%2").arg(options.FitWidth).arg(options.FitHeight);
    case TResizeMode::Width:
    case TResizeMode::Percent:
        break;
    }
    return QString::number(options.Width) + QLatin1Char('x');
}
} // namespace

// The interpreter's 4x4 box filter leaves a page a little softer than the
// image tool's Lanczos quarter of the full bitmap that pages were once made
// with. This 5-tap kernel was fitted (least squares) between the two over
// pages of text, drawings and pictures: across and down it brings the box's
// pages about 2 dB closer to the old ones. It is given to the image tool as
// one 5x5 kernel (the outer product): one pass over the page costs about a
// third less than two passes of five taps, for the same pixels.
QString BoxCorrection()
{
    static const QString kernel = [] {
        const double *taps = BoxCorrectionTaps();
        QStringList weights;
        for (int down = 0; down < BoxCorrectionTapCount; ++down)
            for (int across = 0; across < BoxCorrectionTapCount; ++across)
                weights << QString::number(taps[down] * taps[across], 'g', 6);
        return QStringLiteral("5x5:") + weights.join(QLatin1Char(','));
    }();
    return kernel;
}

QStringList ResizeGeometries(const ConversionOptions &options, int scalePercent)
{
    const double scale = scalePercent > 0 ? scalePercent : 100.0;
    if (!options.UseWidth)
        return scalePercent > 0 ? QStringList{percentText(scale)} : QStringList();
    if (options.ResizeMode == TResizeMode::Percent) {
        const int percent = options.ShrinkOnly ? std::min(options.Percent, 100) : options.Percent;
        const double combined = scale * percent / 100.0;
        return combined == 100.0 ? QStringList() : QStringList{percentText(combined)};
    }
    // '>' leaves a picture that is already within the size as it is.
    if (options.ShrinkOnly) {
        const QString shrink = pixelGeometry(options) + QLatin1Char('>');
        return scalePercent > 0 ? QStringList{percentText(scale), shrink} : QStringList{shrink};
    }
    return {pixelGeometry(options)};
}

int DrawingWidth(const ConversionOptions &options, double naturalWidth)
{
    int width = 0;
    switch (options.ResizeMode) {
    case TResizeMode::Width:
        width = options.Width;
        break;
    case TResizeMode::LongEdge:
        width = options.LongEdge;
        break;
    case TResizeMode::Fit:
        width = std::max(options.FitWidth, options.FitHeight);
        break;
    case TResizeMode::Percent:
        // To the nearest pixel, a half up, as the image tool resizes a
        // picture by a percentage.
        width = int(std::floor(
            naturalWidth * (options.ShrinkOnly ? std::min(options.Percent, 100) : options.Percent) / 100.0 +
            0.5));
        break;
    }
    if (options.ShrinkOnly && width >= naturalWidth)
        return 0;
    return std::max(1, width);
}

QString ScratchOutputExtension(const TOutputFormat &format)
{
    return format.JpegRoute ? format.Caption : format.Extension;
}

TReason OptionsProblem(const ConversionOptions &options, qint64 toolWidthLimit)
{
    if (!options.UseWidth)
        return TReason();
    // The widest output the mode can ask for; a percentage depends on the
    // picture, and an encoder refuses a picture too wide for it.
    int width = options.Width;
    switch (options.ResizeMode) {
    case TResizeMode::Width:
        break;
    case TResizeMode::LongEdge:
        width = options.LongEdge;
        break;
    case TResizeMode::Fit:
        width = std::min(options.FitWidth, options.FitHeight) < 1 ? 0
                                                                  : std::max(options.FitWidth, options.FitHeight);
        break;
    case TResizeMode::Percent:
        if (options.Percent < FormatLimits::MinPercent || options.Percent > FormatLimits::MaxPercent)
            return Reason(TReasonKind::BadSize);
        return TReason();
    }
    if (width < 1)
        return Reason(TReasonKind::BadSize);
    const TOutputFormat &format = *options.SaveFormat;
    const qint64 formatLimit = format.WidthLimit;
    TReason why;
    why.Value = width;
    if (formatLimit > 0 && width > formatLimit) {
        why.Kind = TReasonKind::OverFormatLimit;
        why.Detail = format.Caption;
        why.Limit = QString::number(formatLimit);
    } else if (width > toolWidthLimit) {
        why.Kind = TReasonKind::OverToolLimit;
        why.Limit = QString::number(toolWidthLimit);
    }
    return why;
}

QStringList InspectArguments(const QString &inputName)
{
    return {QStringLiteral("-ping"), inputName, QStringLiteral("-format"),
            QStringLiteral("%n %z %wx%h %[colorspace] %[profiles]\\n"), QStringLiteral("info:")};
}

TPictureFacts ParseInspection(const QString &printed)
{
    // A line per picture; the tool's warnings (a picture without profiles
    // has no "%[profiles]") come on lines of their own. Count, colour space
    // and profiles are the first picture's.
    static const QRegularExpression line(
        QStringLiteral("^(\\d+) (\\d+) (\\d+)x(\\d+) (\\w+) ?(\\S*)[ \\t\\r]*$"),
        QRegularExpression::MultilineOption);
    TPictureFacts facts;
    qint64 mostPixels = -1;
    int index = 0;
    for (QRegularExpressionMatchIterator matches = line.globalMatch(printed); matches.hasNext(); ++index) {
        const QRegularExpressionMatch match = matches.next();
        if (index == 0) {
            facts.Count = std::max(1, match.captured(1).toInt());
            facts.Cmyk = match.captured(5) == QLatin1String("CMYK");
            facts.Profiled = match.captured(6).split(QLatin1Char(',')).contains(QLatin1String("icc"));
        }
        facts.Depth = std::max(facts.Depth, match.captured(2).toInt());
        const qint64 pixels = match.captured(3).toLongLong() * match.captured(4).toLongLong();
        if (pixels > mostPixels) {
            mostPixels = pixels;
            facts.Largest = index;
        }
    }
    return facts;
}

bool TypeHoldsPages(const QString &typeText)
{
    return typeText == QLatin1String("TIFF");
}

bool TypeHoldsFrames(const QString &typeText)
{
    return typeText == QLatin1String("GIF") || typeText == QLatin1String("WEBP");
}

bool TypeHoldsSizes(const QString &typeText)
{
    return typeText == QLatin1String("ICO");
}

QByteArray JfifDensity(int dpi)
{
    if (dpi <= 0 || dpi > 65535)
        return QByteArray();
    QByteArray fields(5, '\0');
    fields[0] = 1;
    fields[1] = char(dpi >> 8);
    fields[2] = char(dpi & 0xff);
    fields[3] = char(dpi >> 8);
    fields[4] = char(dpi & 0xff);
    return fields;
}

QByteArray JfifDensity(const QString &printed)
{
    const QStringList parts = FirstLine(printed).split(QLatin1Char(' '));
    const double x = parts.value(0).toDouble();
    const double y = parts.value(1).toDouble();
    const QString unit = parts.value(2);
    double perMetre = 0;
    if (unit == QLatin1String("PixelsPerInch"))
        perMetre = 100.0 / 2.54;
    else if (unit == QLatin1String("PixelsPerCentimeter"))
        perMetre = 100.0;
    // Whole pixels per metre as the bitmap stores them (cut, not rounded).
    const double xPerMetre = std::floor(x * perMetre);
    const double yPerMetre = std::floor(y * perMetre);
    if (!(xPerMetre >= 1 && yPerMetre >= 1 && xPerMetre < 4294967296.0 && yPerMetre < 4294967296.0))
        return QByteArray();
    const auto density = [](double ppm) { return quint16(quint32(ppm) / 100); };
    const quint16 xd = density(xPerMetre);
    const quint16 yd = density(yPerMetre);
    QByteArray fields(5, '\0');
    fields[0] = 2;
    fields[1] = char(xd >> 8);
    fields[2] = char(xd & 0xff);
    fields[3] = char(yd >> 8);
    fields[4] = char(yd & 0xff);
    return fields;
}

QStringList SvgMeasureArguments(const QString &inputName)
{
    return {QStringLiteral("-background"), QStringLiteral("none"),        inputName + QStringLiteral("[0]"),
            QStringLiteral("-format"),     QStringLiteral("%w %x %U\\n"), QStringLiteral("info:")};
}

double SvgDensity(const QString &measured, int width)
{
    const QStringList parts = FirstLine(measured).split(QLatin1Char(' '));
    const double naturalWidth = parts.value(0).toDouble();
    double density = parts.value(1).toDouble();
    if (parts.value(2) == QLatin1String("PixelsPerCentimeter"))
        density *= 2.54;
    if (density <= 0)
        density = 72;
    if (naturalWidth <= 0)
        return 0;
    return std::max(1.0, std::ceil(density * width / naturalWidth));
}

double SvgNaturalWidth(const QString &measured)
{
    return std::max(0.0, FirstLine(measured).section(QLatin1Char(' '), 0, 0).toDouble());
}

TImageArguments ImageArguments(const ConversionOptions &options, const TImageFacts &facts)
{
    const bool jpegRoute = options.SaveFormat->JpegRoute;
    TImageArguments lists;
    lists.ImageTool = readAndResize(options, facts, jpegRoute);
    if (!jpegRoute) {
        if (InputTypeTakesQuality(facts.InputType) || options.SaveFormat->QualityForEveryInput)
            lists.ImageTool << QStringLiteral("-quality") << QString::number(options.Quality);
        if (!facts.Compression.isEmpty())
            lists.ImageTool << QStringLiteral("-compress") << facts.Compression;
        lists.ImageTool << facts.OutputName;
        return lists;
    }
    // An uncompressed RGB bitmap in sRGB (pixels with a colour profile
    // converted first) for the encoder: a PPM, stored top-down, so the
    // encoder compresses rows as they arrive instead of holding the whole
    // picture as it must for a bottom-up BMP. The JPEG bytes are those a BMP
    // gives: the encoder reduces a 16-bit PPM to 8 bits as the tool reduces
    // a BMP (so no "-depth 8", which rounds differently). "-type TrueColor"
    // keeps a picture of few colours or a grey one in RGB. It carries nothing
    // but pixels.
    if (!facts.Profile.isEmpty())
        lists.ImageTool << QStringLiteral("-profile") << facts.Profile;
    lists.ImageTool << QStringLiteral("-strip") << QStringLiteral("-type") << QStringLiteral("TrueColor")
                    << QStringLiteral("-colorspace") << QStringLiteral("sRGB");
    // The encoder reads at most 16 bits a channel: a deeper picture (32-bit
    // or floating-point samples) is brought to 16 first.
    if (facts.Depth > 16)
        lists.ImageTool << QStringLiteral("-depth") << QStringLiteral("16");
    // A PPM holds no density, which a BMP passed to the encoder: it is
    // written beside, for the JPEG's header.
    if (!facts.DensityName.isEmpty())
        lists.ImageTool << QStringLiteral("-format") << QStringLiteral("%x %y %U") << QStringLiteral("-write")
                        << QStringLiteral("info:") + facts.DensityName;
    lists.ImageTool << QStringLiteral("PPM:-");
    lists.Encoder = {QStringLiteral("-quality"), QString::number(options.Quality), QStringLiteral("-outfile"),
                     facts.OutputName};
    return lists;
}

QStringList InterpreterSafeArguments(const QString &entry)
{
    return {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"),
            QStringLiteral("-dBATCH"), QStringLiteral("-dNOPROMPT"),
            QStringLiteral("-dQUIET"), QStringLiteral("--permit-file-read=") + entry};
}

QStringList AiRenderArguments(const QString &entry, const QString &rendered)
{
    return InterpreterSafeArguments(entry) + QStringList{QStringLiteral("-sDEVICE=pngalpha"),
                                                         QStringLiteral("-r96"),
                                                         QStringLiteral("-sOutputFile=") + rendered, entry};
}

QStringList PdfInfoArguments(const QString &entry)
{
    return QStringList{QStringLiteral("-dNODISPLAY")} + InterpreterSafeArguments(entry) +
           QStringList{QStringLiteral("-dPDFINFO"), entry};
}

TPageDevice PdfPageDevice(const QStringList &devices)
{
    // Strips of a few rows each (the device's default) cost the interpreter
    // thousands of small writes and seeks a page: a quarter of its time on a
    // page of pictures.
    if (devices.contains(QLatin1String("tiffscaled24")))
        return {QStringLiteral("tiffscaled24"), QStringLiteral("tif"), {QStringLiteral("-dMaxStripSize=0")}};
    return {QStringLiteral("png16m"), QStringLiteral("png"), {}};
}

QStringList PdfRenderArguments(const QString &entry, const QString &fontsFolder, const TPageRange &pages,
                               const QString &stem, const TPageDevice &device)
{
    return InterpreterSafeArguments(entry) +
           QStringList{QStringLiteral("-sFONTPATH=") + fontsFolder, QStringLiteral("-dTextAlphaBits=4"),
                       QStringLiteral("-dGraphicsAlphaBits=4"), QStringLiteral("-sDEVICE=") + device.Name} +
           device.Options +
           QStringList{QStringLiteral("-r%1").arg(pages.Dpi * PdfRenderScale),
                       QStringLiteral("-dDownScaleFactor=%1").arg(pages.DownScale),
                       QStringLiteral("-dFirstPage=%1").arg(pages.First),
                       QStringLiteral("-dLastPage=%1").arg(pages.Last),
                       QStringLiteral("-sOutputFile=") + stem + QStringLiteral("%03d.") + device.Extension,
                       entry};
}

QStringList ResourceListArguments()
{
    return {QStringLiteral("-list"), QStringLiteral("resource")};
}
} // namespace Engine
