/*
 * Holds the table of output formats and the table of input types offered for opening, each built
 * once as a function-local static and returned by reference. This keeps the pointers handed out by
 * ParseOutputFormat valid for the rest of the run. Lookups of output formats go through
 * ParseOutputFormat, which OutputFormat wraps with a fallback to the first row. InputKindOf and
 * InputTypeTakesQuality classify an input's type text by exact comparison.
 */
#include "formats.h"

// Fields left off a row take their defaults. The PNG row gives seven values, so
// QualityForEveryInput, OnOffAlpha and TakesTargetSize are false for it. A WidthLimit of 0 (PNG,
// TIFF) means the format sets no limit of its own.
const QList<TOutputFormat> &OutputFormats()
{
    // Caption, extension, width limit, JPEG route, pages, frames, alpha
    // (then quality for every input, on-off alpha, target size).
    static const QList<TOutputFormat> formats{
        {QStringLiteral("JPG"), QStringLiteral("jpg"), 65500, true, false, false, false, false, false, true},
        {QStringLiteral("PNG"), QStringLiteral("png"), 0, false, false, false, true},
        {QStringLiteral("GIF"), QStringLiteral("gif"), 65535, false, false, true, true, false, true},
        {QStringLiteral("WEBP"), QStringLiteral("webp"), 16383, false, false, true, true, false, false, true},
        {QStringLiteral("TIFF"), QStringLiteral("tiff"), 0, false, true, false, true},
        // The image tool's AVIF writer keeps no transparency; an AV1 frame
        // is at most 65536 pixels wide.
        {QStringLiteral("AVIF"), QStringLiteral("avif"), 65535, false, false, false, false, true, false, true},
    };
    return formats;
}

const TOutputFormat *ParseOutputFormat(const QString &text)
{
    // Input is trimmed and upper-cased first, so " jpeg " becomes "JPEG" and then "JPG"; these two
    // aliases are the only ones.
    QString caption = text.trimmed().toUpper();
    if (caption == QLatin1String("JPEG"))
        caption = QStringLiteral("JPG");
    else if (caption == QLatin1String("TIF"))
        caption = QStringLiteral("TIFF");
    // The returned pointer points into the static list.
    for (const TOutputFormat &format : OutputFormats())
        if (format.Caption == caption)
            return &format;
    return nullptr;
}

const TOutputFormat &DefaultOutputFormat()
{
    // The first row, JPG.
    return OutputFormats().first();
}

const TOutputFormat &OutputFormat(const QString &caption)
{
    const TOutputFormat *format = ParseOutputFormat(caption);
    // Unknown text yields JPG, so a caller cannot tell it apart from a real "JPG";
    // ParseOutputFormat's null result is the way to detect it.
    return format ? *format : DefaultOutputFormat();
}

QStringList OutputFormatCaptions()
{
    QStringList captions;
    for (const TOutputFormat &format : OutputFormats())
        captions << format.Caption;
    return captions;
}

const QList<TInputType> &OpenedInputTypes()
{
    static const QList<TInputType> types{
        {QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("jfif")},
         {QStringLiteral("image/jpeg")}},
        {QStringLiteral("PNG"), {QStringLiteral("png")}, {QStringLiteral("image/png")}},
        {QStringLiteral("GIF"), {QStringLiteral("gif")}, {QStringLiteral("image/gif")}},
        {QStringLiteral("BMP"), {QStringLiteral("bmp")}, {QStringLiteral("image/bmp")}},
        {QStringLiteral("WebP"), {QStringLiteral("webp")}, {QStringLiteral("image/webp")}},
        {QStringLiteral("TIFF"), {QStringLiteral("tif"), QStringLiteral("tiff")}, {QStringLiteral("image/tiff")}},
        {QStringLiteral("SVG"), {QStringLiteral("svg")}, {QStringLiteral("image/svg+xml")}},
        {QStringLiteral("PSD"), {QStringLiteral("psd")},
         {QStringLiteral("image/vnd.adobe.photoshop"), QStringLiteral("image/x-psd")}},
        {QStringLiteral("TGA"), {QStringLiteral("tga")}, {QStringLiteral("image/x-tga"), QStringLiteral("image/x-targa")}},
        {QStringLiteral("ICO"), {QStringLiteral("ico")},
         {QStringLiteral("image/x-icon"), QStringLiteral("image/vnd.microsoft.icon")}},
        {QStringLiteral("HEIC"), {QStringLiteral("heic"), QStringLiteral("heif")},
         {QStringLiteral("image/heic"), QStringLiteral("image/heif")}},
        {QStringLiteral("AVIF"), {QStringLiteral("avif")}, {QStringLiteral("image/avif")}},
        {QStringLiteral("PDF"), {QStringLiteral("pdf")}, {QStringLiteral("application/pdf")}},
        {QStringLiteral("AI"), {QStringLiteral("ai")}, {QStringLiteral("application/illustrator")}},
    };
    return types;
}

InputKind InputKindOf(const QString &typeText)
{
    // Comparisons are exact and case-sensitive. Any non-empty text other than these three,
    // including "pdf" in lower case, counts as Raster.
    if (typeText.isEmpty())
        return InputKind::None;
    if (typeText == QLatin1String("PDF"))
        return InputKind::Pdf;
    if (typeText == QLatin1String("AI"))
        return InputKind::Illustrator;
    if (typeText == QLatin1String("SVG"))
        return InputKind::Svg;
    return InputKind::Raster;
}

bool InputTypeTakesQuality(const QString &typeText)
{
    // Only these exact upper-case texts match; for example, "JPEG" does not.
    return typeText == QLatin1String("GIF") || typeText == QLatin1String("JPG") ||
           typeText == QLatin1String("RAW");
}
