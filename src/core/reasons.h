#pragma once

#include <QString>

#include <map>

// Why a file was not converted, as a value: a kind a person can act on and
// the details its sentence names. The engine decides the kind where the
// failure happens; the views only word it (ReasonText). The engine's own
// words and what the tools printed travel beside it, for the details.
enum class TReasonKind {
    None,              // no failure
    Damaged,           // damaged or truncated file
    NotAnImage,        // not an image the tools can read
    NoPermission,      // the source may not be read
    NoWritePermission, // the output folder may not be written in
    TooLarge,          // over the image tool's size or area limit (Limit)
    OverFormatLimit,   // the chosen size (Value) is over the format's width limit (Detail: format, Limit)
    OverToolLimit,     // the chosen size (Value) is over the image tool's width limit (Limit)
    BadSize,           // the chosen size can give no picture (0 pixels, percent out of range)
    FormatNotWritable, // the image tool cannot write the chosen format (Detail)
    PageFailed,        // a page of a document failed (Page, Pages, PageKind)
    TimedOut,          // a tool ran longer than its time-out (Seconds)
    Cancelled,         // the run was cancelled
    NoSpace,           // the disk of the output or of the scratch folder is full
    ScratchUnavailable, // no scratch folder could be made or used
    NameNotAvailable,  // the output could not be given its name
    ReferenceOutside,  // a drawing refers to a file outside its folder (Detail: the reference)
    ToolMissing,       // an external program is missing or does not start
    NotFound,          // the file is not there (any more)
    BadName,           // the name is not valid UTF-8 and cannot be opened by it
    FolderUnreadable,  // a folder whose entries cannot be listed
    FirstOfFrames,     // a note, not a failure: only the first of Pages frames was written
    OutputExists,      // a note, not a failure: the output was there already and is left as it is
    KeptOriginal,      // a note: the source, already in the output format, was smaller and is kept as it is
    ProfileIgnored,    // a note: the colour profile was damaged and ignored; the pixels were taken as sRGB

    OverTargetSize,    // even the lowest quality gives Value bytes, over the target of Limit bytes
    UnknownFormat,     // a note: a stored format name (Detail) is none of the table's; Limit is used instead
    BadNameTemplate,   // the output name template has a part that is no field (Detail: that part)
    Other,             // anything else
};

struct TReason {
    TReasonKind Kind = TReasonKind::None;
    QString Limit;   // TooLarge, OverFormatLimit, OverToolLimit: "16000×16000", "16383"; may be empty
    QString Detail;  // OverFormatLimit, FormatNotWritable: the format; ReferenceOutside: the reference
    qint64 Value = 0; // OverFormatLimit, OverToolLimit: the size asked for, in pixels
    int Seconds = 0; // TimedOut
    int Page = 0;    // PageFailed: the first failed page
    int Pages = 0;   // PageFailed: the document's page count; FirstOfFrames: the frame count
    TReasonKind PageKind = TReasonKind::Other; // PageFailed: what happened to that page
    bool operator==(const TReason &) const = default;
    explicit operator bool() const { return Kind != TReasonKind::None; }
};

// A page of a document that failed: its reason and the engine's words.
struct TPageFailure {
    TReason Why;
    QString Detail;
};
// Failed pages by number (from 1), in page order.
using TPageFailures = std::map<int, TPageFailure>;

// A reason of kind alone.
inline TReason Reason(TReasonKind kind)
{
    TReason reason;
    reason.Kind = kind;
    return reason;
}

// The kind of failure a tool's printed text tells of (one message per line,
// as ImageMagick, cjpeg and Ghostscript print them); Other when no line is
// known. The one place where the tools' messages are read.
TReasonKind ClassifyToolText(const QString &printed);

// Whether the image tool's printed text tells that the colour engine could
// not use a picture's colour profile (a damaged or cut-short one).
bool ToolRefusedProfile(const QString &printed);

// A failure the tools' words leave open (damaged, not an image, other),
// made exact by what the source file itself shows: a file that is gone is
// NotFound, one that cannot be opened for reading NoPermission, and a
// picture whose header promises more than limitWidth x limitHeight or
// limitArea pixels (0: unknown) TooLarge with that limit. Any other reason
// is returned as it is.
TReason CheckAgainstSource(const TReason &reason, const QString &sourcePath, const QString &printed,
                           qint64 limitWidth, qint64 limitHeight, qint64 limitArea = 0);

// A file size in language's words and units, 1000 bytes to the KB: "900 B",
// "512 KB", "12.3 MB" ("12,3 Mo" in French). Empty language: the one in force.
QString SizeText(qint64 bytes, const QString &language = QString());
// "12.3 MB → 3.1 MB": sizes before and after.
QString SizesText(qint64 bytesIn, qint64 bytesOut, const QString &language = QString());

// The reason in plain words in language ("ko", "en", "ja", "zh", "ru", "it",
// "fr"; empty: the language in force; others: English). Empty for None.
QString ReasonText(const TReason &reason, const QString &language = QString());
