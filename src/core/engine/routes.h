#pragma once

#include "arguments.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>

struct ConversionResult;
struct TRunContext;
class TOutputNames;

// The routes of one conversion; each records its failure in the call.
namespace Engine
{

struct TSourceMetadata;
class TCall;

// Converts one picture that is reachable in the call's scratch folder as
// inputName (of inputBytes bytes) to the output format, named after
// nameSource: through the image tool alone, or, for JPG, through the image
// tool and the JPEG encoder joined by a pipe. imageType is the source's
// type text; scalePercent a resize used only when UseWidth is off (0: none);
// known: the source's pictures when a plan read them already (null: read here).
bool ConvertImage(TCall &call, const QString &nameSource, const QString &inputName, qint64 inputBytes,
                  const QString &imageType, int scalePercent, const TPictureFacts *known = nullptr);

// The name source of page (from 1) of a multi-page source, like the pages
// of a PDF (PageNameSource): "<name>-007" by default, the format's extension
// added when placed.
QString PageSource(const QString &nameSource, int page);

// What the conversion of one item knows before it starts: the source's
// pictures, read once, and the output names held for it.
struct TItemPlan {
    bool Known = false;    // Picture holds the source's facts
    TPictureFacts Picture; // pages or frames, colours, profile
    QStringList Outputs;   // the names held for the item, in page order; empty for a document (its
                           // pages hold theirs as they are rendered) or a file no route takes
    bool AllThere = false; // earlier outputs are skipped and every one of the outputs is there
};

// Reads the pictures of a source that may hold several pages (a TIFF) when
// the output format holds one: its pages give one output each. The image
// tool's inspection runs once, under the options' time limit. False (with
// the reason in result) when the pages cannot be counted in time or the
// run is cancelled: one page is never passed off as the whole.
bool PlanPictures(const ConversionOptions &options, const QString &sourcePath, const QString &imageType,
                  const TRunContext &run, TItemPlan &plan, ConversionResult &result);

// Holds the item's output names in names (a name per page when the plan
// found several pages), and decides whether every one is there already
// when earlier outputs are skipped.
void HoldOutputs(const ConversionOptions &options, const QString &sourcePath, const QString &imageType,
                 TOutputNames &names, TItemPlan &plan);

// Why no output can be written with these options (a bad resize, a format
// the image tool cannot write); None when it can.
TReason OutputProblem(const ConversionOptions &options);

// Converts a page the interpreter rendered to inputName (of inputBytes
// bytes), named after nameSource: its colour profile dropped, and made its
// 96-dpi size by fit when that is valid; otherwise resized as the options
// say, the page's own size being scalePercent of its pixels.
// The caller has checked the options with OutputProblem.
bool ConvertPage(TCall &call, const QString &nameSource, const QString &inputName, qint64 inputBytes,
                 const TPageFit &fit, int scalePercent);

// The facts of a picture converted in a group (see ConvertImageGroup) that
// its single conversion would have: the colour profile it is converted into
// and the scratch names the tools write, and the source's metadata carried
// into the output. facts holds its input already.
void PrepareGroupedImage(TCall &call, TImageFacts &facts, const TPictureFacts &picture, TSourceMetadata &metadata);

// The steps after the image tool for a picture of a group: on the JPG route
// the encoder reads pixels (a PPM in the scratch folder, removed after);
// then the output is checked and placed as its single conversion would.
bool FinishGroupedImage(TCall &call, const TImageFacts &facts, const TSourceMetadata &metadata, const QString &pixels,
                        const QString &nameSource, int timeoutMs);

// Whether the source at path, of the type text, may be converted in a group
// with options: a PNG, JPEG or BMP whose headers tell what the image tool's
// inspection would, that is one picture, small in bytes and in pixels.
bool GroupableImage(const ConversionOptions &options, const QString &path, const QString &type);

// Converts the sources (each one GroupableImage) in one image tool run that
// reads each one and writes its output in turn, in group's scratch folder.
// Each member gets what its single conversion gives: the same tool steps,
// names and checks. started(k) is called as member k is begun, finished(k,
// result) as it is placed (or skipped, or cancelled). A member is placed
// only once the tool has gone on to the next one with nothing printed;
// members a failed run leaves are returned, for a conversion one at a time,
// which names each failure with its own reason.
QList<int> ConvertImageGroup(TCall &group, const QStringList &paths, const QStringList &types,
                             const std::function<void(int)> &started,
                             const std::function<void(int, ConversionResult &)> &finished);

// Renders the Illustrator document at sourcePath with the PostScript
// interpreter and converts the picture.
bool ConvertIllustrator(TCall &call, const QString &sourcePath);

// Renders the pages of the PDF at sourcePath a few at a time and converts
// each page; pages are shared with the job's idle workers. Succeeds only
// when every page was written; a failed page is named in the reason.
bool ConvertPdfPages(TCall &call, const QString &sourcePath);
} // namespace Engine
