#pragma once

#include "engine/outputnames.h"
#include "reasons.h"
#include "settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TCancelFlag;
class TTaskGroup;
namespace Engine
{
struct TItemPlan;
}

// What one run needs besides the user's choices: the job's cancel request,
// its output-name reservations and its idle workers. The job owns it; a
// conversion called alone gets a fresh one. The engine reaches the job
// through nothing else.
struct TRunContext {
    int ToolThreads = 0;                 // threads each image tool run may use; 0: the tool's own choice
    const TCancelFlag *Cancel = nullptr; // a cancel request that stops the running tools
    std::shared_ptr<TOutputNames> Names; // output names reserved by the job; null: the call's own
    // Offers a group of tasks (the pages of a PDF) to the job's idle workers,
    // who help with it while the caller works on it too; returns at once.
    // Null: the caller runs every task itself, one after another.
    std::function<void(std::shared_ptr<TTaskGroup>)> ShareWork;
    // Sees every tool run (ToolRequest::Observer); empty: nobody watches.
    std::function<void(const QString &programPath, const QString &parameters)> ToolObserver;
    // Told of each page of a document as it is written: its number (from 1),
    // the pages written so far, the page count and the output file. Called
    // on whichever thread converted the page. Null: nobody listens.
    std::function<void(int page, int written, int pages, const QString &output)> PageDone;
    // What the job found out about the item before converting it (its
    // pictures, its held names); null: the conversion reads it itself.
    const Engine::TItemPlan *Plan = nullptr;
};

// The outcome of one conversion.
struct ConversionResult {
    bool Success = false;
    bool Cancelled = false;
    // Why it failed, as the views word it; on success None, or a note of
    // what was left out (FirstOfFrames).
    TReason Why;
    QString Reason;      // the engine's own words on the failure, for the details; never read back
    QString Printed;     // everything the tools printed, in order
    QStringList Outputs; // the files written, under their final names
    QStringList Existing; // earlier outputs left as they were (earlier outputs skipped)
    bool Skipped = false; // a success that wrote nothing: every output was there already
    int Quality = 0;      // the quality a target size chose; 0: none chosen
    qint64 BytesIn = 0;   // the source's size
    qint64 BytesOut = 0;  // the sizes of Outputs together
    explicit operator bool() const { return Success; }
};

// Why no file at all could be converted with options (a size over the
// format's or the image tool's limit, a format the image tool cannot write);
// None when they are usable. Checked once, before any file is read.
TReason CheckOptions(const ConversionOptions &options);

// The result of a conversion that found every output there already:
// skipped, a success that wrote nothing.
ConversionResult SkippedResult(const QStringList &existing);

// Converts one image with the image tool (and the JPEG encoder for "JPG").
// imageType is the source's type text; scalePercent a resize used only when
// UseWidth is off (0: none); readFrom, when not empty, is read instead of
// sourcePath.
ConversionResult ConvertRaster(const ConversionOptions &options, const QString &sourcePath,
                               const QString &imageType, int scalePercent, const QString &readFrom,
                               const TRunContext &run = TRunContext());

// Renders an Illustrator document to PNG with the PostScript interpreter and
// converts that.
ConversionResult ConvertAi(const ConversionOptions &options, const QString &sourcePath,
                           const TRunContext &run = TRunContext());

// Renders the pages of a PDF and converts each page. Succeeds only when every
// page was written; a failed page is named in the reason.
ConversionResult ConvertPdf(const ConversionOptions &options, const QString &sourcePath,
                            const TRunContext &run = TRunContext());

// One listed file of a group (see ConvertGroup).
struct TGroupSource {
    QString FileName;
    QString Type;
    const Engine::TItemPlan *Plan = nullptr; // as TRunContext::Plan for this file
};

// Whether the file may be converted in a group with options: a small PNG,
// JPEG or BMP of one picture that needs no inspection by the image tool.
bool GroupableFile(const ConversionOptions &options, const QString &fileName, const QString &type);

// Converts files (each GroupableFile) with the outputs, names, results and
// reasons their own ConvertFile calls give, but the image tool started once
// for all of them. started(k) is called as file k is begun, finished(k,
// result) once for each file, as it is finished (in any order; a file a
// cancel stopped gets a cancelled result). Files the shared run could not
// convert cleanly are converted one at a time.
void ConvertGroup(const ConversionOptions &options, const QList<TGroupSource> &files, const TRunContext &run,
                  const std::function<void(int)> &started,
                  const std::function<void(int, const ConversionResult &)> &finished);

// The conversion of one listed file: the route chosen by the input kind of
// its type text (InputKindOf; an empty type fails without running a tool).
ConversionResult ConvertFile(const ConversionOptions &options, const QString &fileName, const QString &type,
                             const TRunContext &run = TRunContext());
