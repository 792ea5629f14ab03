#pragma once

#include <QList>
#include <QString>

// The output formats the program writes, and what each can hold. Every part
// of the program (the window's format choice, the command line, the engine)
// reads this table; nothing else names a format's limits.
struct TOutputFormat {
    QString Caption;     // "JPG": radio button, menu item, settings value, /auto word
    QString Extension;   // "jpg": the output file's extension, the image tool's name of its coder
    int WidthLimit = 0;  // widest picture the format holds; 0: no limit of its own
    bool JpegRoute;      // encoded by the JPEG encoder from the image tool's bitmap
    bool HoldsPages;     // several pages in one file
    bool HoldsFrames;    // an animation
    bool HasAlpha;       // can hold transparency
    bool QualityForEveryInput = false; // the image tool is told the quality whatever the input
    bool OnOffAlpha = false; // a pixel is either transparent or opaque, nothing between
    bool TakesTargetSize = false;      // lossy: a target file size is met by choosing the quality
};

// The output formats, in the order the window shows them.
const QList<TOutputFormat> &OutputFormats();

// The format a person meant by text: any case, "JPEG" for JPG, "TIF" for
// TIFF; null when none. The one place where a format's name is resolved: the
// settings file, the command line, /auto and the window all come here.
const TOutputFormat *ParseOutputFormat(const QString &text);

// The format the program starts with, and falls back to.
const TOutputFormat &DefaultOutputFormat();

// The entry of a caption the program itself names ("PNG"); the default for
// any text that is none.
const TOutputFormat &OutputFormat(const QString &caption);

// The captions, in table order ("JPG", "PNG", ...).
QStringList OutputFormatCaptions();

// The width and quality ranges every view offers, and their defaults.
namespace FormatLimits
{
constexpr int MinWidth = 1;
constexpr int MaxWidth = 65535; // the widest any output format holds
constexpr int DefaultWidth = 540;
constexpr int MinPercent = 1;
constexpr int MaxPercent = 1000;
constexpr int DefaultPercent = 50;
constexpr int MinQuality = 40;
constexpr int MaxQuality = 100;
constexpr int DefaultQuality = 75;
constexpr int MaxTargetKB = 1000000; // the largest target file size, in KB of 1000 bytes
constexpr int MaxDpi = 2400;
} // namespace FormatLimits

// A kind of file the desktop and the installer offer to open with the
// program: its extensions (lower case, no dot) and its MIME types. The
// desktop entry's MimeType and the installer's associations are checked
// against this table.
struct TInputType {
    QString Name; // "JPEG"
    QStringList Extensions;
    QStringList MimeTypes;
};
const QList<TInputType> &OpenedInputTypes();

// How an input is converted, made once from its image type text.
enum class InputKind {
    None,        // empty type text: not accepted, no tool runs
    Raster,      // read by the image tool
    Svg,         // drawn by the image tool at a chosen density
    Pdf,         // pages rendered by the PostScript interpreter
    Illustrator, // rendered by the PostScript interpreter, then converted
};

InputKind InputKindOf(const QString &typeText);

// Whether the image tool is told the quality for this input type on a route
// other than the JPEG one (inputs that were compressed with a quality).
bool InputTypeTakesQuality(const QString &typeText);
