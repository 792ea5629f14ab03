#include "call.h"

#include "nametemplate.h"
#include "pathparts.h"
#include "scratch.h"
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>

namespace Engine
{
namespace
{
constexpr int defaultTimeoutSeconds = 120;

// The interpreter's memory. The largest page it is given (a 16000-pixel
// square written whole as one strip) takes it under 1 GiB; a page it was
// not meant to render that large (a document that scales its pages beyond
// their boxes) fails within seconds instead of taking gigabytes.
constexpr qint64 InterpreterMemoryBytes = 3LL << 30;

QString toolLabel(ExternalTool tool)
{
    switch (tool) {
    case ExternalTool::ImageTool:
        return QStringLiteral("image tool");
    case ExternalTool::JpegEncoder:
        return QStringLiteral("JPEG encoder");
    case ExternalTool::Interpreter:
        return QStringLiteral("PostScript interpreter");
    }
    return QString();
}

// ImageMagick 6 prints this warning when it writes a greyscale PNG from a
// picture that carries a colour profile of the other kind (a black-and-white
// photo or drawing with an RGB profile): the PNG is complete and correct, only
// the profile is left out. Such a line alone is no failure; every other
// printed text still is.
QString withoutHarmlessNotices(const QString &printed)
{
    static const QRegularExpression notice(
        QStringLiteral("^[^\\n]*profile 'icc': [^\\n]*color space not permitted on \\w+ PNG[^\\n]*$"),
        QRegularExpression::MultilineOption);
    QString rest = printed;
    return rest.remove(notice).trimmed();
}

// Copies all of source into file; NoSpace or NameNotAvailable when that
// fails, else None.
TReasonKind copyWhole(QFile &source, QFile &file)
{
    QByteArray block;
    while (!(block = source.read(1 << 20)).isEmpty())
        if (file.write(block) != block.size())
            return file.error() == QFileDevice::ResourceError ? TReasonKind::NoSpace
                                                              : TReasonKind::NameNotAvailable;
    // A read error ends the loop like the end of the file would.
    if (source.error() != QFileDevice::NoError || !file.flush())
        return file.error() == QFileDevice::ResourceError ? TReasonKind::NoSpace : TReasonKind::NameNotAvailable;
    return TReasonKind::None;
}

// The kind of a tool run that did not end well, from how it ended and what
// it printed.
TReason toolFailure(const ToolOutcome &outcome)
{
    TReason why;
    switch (outcome.State) {
    case ToolOutcome::Status::NotStarted:
        why.Kind = TReasonKind::ToolMissing;
        break;
    case ToolOutcome::Status::TimedOut:
        why.Kind = TReasonKind::TimedOut;
        why.Seconds = (outcome.TimeoutMs + 999) / 1000;
        break;
    case ToolOutcome::Status::Cancelled:
        why.Kind = TReasonKind::Cancelled;
        break;
    case ToolOutcome::Status::Crashed:
    case ToolOutcome::Status::Finished:
        why.Kind = ClassifyToolText(outcome.Printed);
        break;
    }
    return why;
}
} // namespace

// A finished file under a temporary name: removed when this ends, unless
// kept (it then has its final name).
class TPartFile
{
  public:
    explicit TPartFile(QString path) : FPath(std::move(path)) {}
    TPartFile(const TPartFile &) = delete;
    TPartFile &operator=(const TPartFile &) = delete;
    ~TPartFile()
    {
        ForgetTemporaryFile(FPath);
        if (!FKept)
            QFile::remove(FPath);
    }
    const QString &Path() const { return FPath; }
    void Keep() { FKept = true; }

  private:
    QString FPath;
    bool FKept = false;
};

TCall::TCall(const ConversionOptions &options, const TRunContext &run, ConversionResult &result)
    : FOptions(options), FRun(run), FResult(result),
      FNames(run.Names ? run.Names : std::make_shared<TOutputNames>())
{
}

TCall::TCall(TCall &parent, ConversionResult &result)
    : FOptions(parent.FOptions), FRun(parent.FRun), FResult(result), FNames(parent.FNames),
      FScratchPath(parent.FScratchPath), FLinks(parent.FLinks), FCounter(parent.FCounter)
{
}

TCall::~TCall() = default;

bool TCall::OpenFor(const QString &sourcePath)
{
    FNames->AddSource(sourcePath);
    const QFileInfo input(sourcePath);
    if (!input.isFile())
        return input.exists() ? Fail(TReasonKind::NotAnImage, QStringLiteral("source is not a regular file"))
                              : Fail(TReasonKind::NotFound, QStringLiteral("source file missing"));
    return OpenScratch();
}

bool TCall::OpenScratch()
{
    if (!FScratchPath.isEmpty())
        return true;
    if (cancelRequested())
        return Cancelled();
    FScratch = std::make_unique<TScratchFolder>();
    if (!FScratch->IsValid())
        return Fail(FScratch->IsFull() ? TReasonKind::NoSpace : TReasonKind::ScratchUnavailable,
                    QStringLiteral("no temporary folder could be made"));
    FScratchPath = FScratch->Path();
    return true;
}

QString TCall::FreshName(const QString &stem, const QString &extension)
{
    // A name a drawing's reference took is passed over: a tool writing
    // there would write through the entry into the user's picture.
    for (;;) {
        const QString name = stem + QString::number(++*FCounter) +
                             (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        const QFileInfo entry(Scratch() + name);
        if (Scratch().isEmpty() || (!entry.exists() && !entry.isSymLink()))
            return name;
    }
}

QString TCall::LinkInput(const QString &target, const QString &stem)
{
    const QString name = FreshName(stem, PlainExtension(target));
    if (!MakeReadEntry(QFileInfo(target).absoluteFilePath(), Scratch() + name)) {
        Fail(TReasonKind::ScratchUnavailable, QStringLiteral("no temporary entry could be made"));
        return QString();
    }
    FLinks.append({name, target});
    return name;
}

bool TCall::Cancelled()
{
    FResult.Cancelled = true;
    return Fail(TReasonKind::Cancelled, QStringLiteral("cancelled"));
}

bool TCall::Fail(const TReason &why, const QString &detail)
{
    if (!FResult.Why) {
        FResult.Why = why;
        FResult.Reason = detail;
    }
    return false;
}


int TCall::TimeoutMs(qint64 inputBytes, int extraSeconds) const
{
    const qint64 base = FOptions.TimeoutSeconds > 0 ? FOptions.TimeoutSeconds : defaultTimeoutSeconds;
    // One more second for every MiB to read.
    const qint64 seconds = base + extraSeconds + inputBytes / (1024 * 1024);
    return int(std::min<qint64>(seconds, 24 * 3600) * 1000);
}

bool TCall::cancelRequested() const
{
    return FRun.Cancel && FRun.Cancel->IsCancelled();
}

bool TCall::Run(ExternalTool tool, const QStringList &arguments, int timeoutMs, bool printedFails,
                QString *printed, std::function<void()> whileRunning, QString *printedSoFar)
{
    if (cancelRequested())
        return Cancelled();
    ToolRequest request = requestFor(tool, arguments, timeoutMs);
    request.WhileRunning = std::move(whileRunning);
    request.PrintedSoFar = printedSoFar;
    if (request.Program.isEmpty())
        return Fail(TReasonKind::ToolMissing, toolLabel(tool) + QStringLiteral(" missing"));
    const ToolOutcome outcome = RunTool(request);
    if (printed)
        *printed = outcome.Printed;
    return judge(tool, outcome, printedFails);
}

bool TCall::RunPipe(ExternalTool firstTool, const QStringList &firstArguments, ExternalTool secondTool,
                    const QStringList &secondArguments, int timeoutMs)
{
    if (cancelRequested())
        return Cancelled();
    const ToolRequest first = requestFor(firstTool, firstArguments, timeoutMs);
    const ToolRequest second = requestFor(secondTool, secondArguments, timeoutMs);
    if (first.Program.isEmpty())
        return Fail(TReasonKind::ToolMissing, toolLabel(firstTool) + QStringLiteral(" missing"));
    if (second.Program.isEmpty())
        return Fail(TReasonKind::ToolMissing, toolLabel(secondTool) + QStringLiteral(" missing"));
    const auto [firstOutcome, secondOutcome] = RunToolPipe(first, second);
    // A second tool that ended first leaves the first one without a reader
    // (it dies of the broken pipe): the second one's reason counts then.
    if (firstOutcome.State == ToolOutcome::Status::Crashed && firstOutcome.Printed.trimmed().isEmpty())
        return judgeBrokenPipe(firstTool, firstOutcome, secondTool, secondOutcome);
    const bool firstOk = judge(firstTool, firstOutcome, true);
    return judge(secondTool, secondOutcome, true) && firstOk;
}

bool TCall::judgeBrokenPipe(ExternalTool firstTool, const ToolOutcome &first, ExternalTool secondTool,
                            const ToolOutcome &second)
{
    const bool hadReason = bool(FResult.Why);
    const bool secondOk = judge(secondTool, second, true);
    // The first tool's crash stays in view: it may also be the cause (a tool
    // that died before writing leaves the second one an empty input).
    if (!secondOk && !hadReason && !FResult.Cancelled)
        FResult.Reason += QStringLiteral("; ") + toolLabel(firstTool) + QStringLiteral(": ") + first.Reason();
    return judge(firstTool, first, true) && secondOk;
}

void TCall::ReserveName(const QString &nameSource)
{
    FNames->Reserve(FOptions, nameSource);
}

bool TCall::OutputAlreadyThere(const QString &nameSource)
{
    if (FOptions.Existing != TExistingPolicy::Skip)
        return false;
    const QString path = FNames->Reserve(FOptions, nameSource);
    // A source under the name (another spelling of it, on a card that
    // ignores case) is no earlier output.
    if (!HoldsEarlierOutput(path) || FNames->IsSource(path))
        return false;
    FResult.Existing << path;
    return true;
}

bool TCall::Place(const QString &scratchFile, const QString &nameSource)
{
    if (cancelRequested())
        return Cancelled();
    QString from = Scratch() + scratchFile;
    // A name made from the output's size is known only now.
    const QSize size = NameTemplateNeedsSize(FOptions.NameTemplate) ? PictureFileSize(from) : QSize();
    QString target = FNames->Reserve(FOptions, nameSource, size);
    if (target.isEmpty())
        return Fail(TReasonKind::Other, QStringLiteral("the output's size could not be read for its name"));
    if (!prepareFolder(FolderPart(target)))
        return false;
    if (FOptions.Existing == TExistingPolicy::Skip && HoldsEarlierOutput(target) && !FNames->IsSource(target))
        return skipExisting(target);
    std::unique_ptr<TPartFile> copy;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (FOptions.Existing == TExistingPolicy::Overwrite && HoldsEarlierOutput(target) &&
            !FNames->IsSource(target))
            return replaceOutput(from, target);
        QString error;
        const TMoveOutcome outcome = MoveWithoutReplacing(from, target, &error);
        switch (outcome) {
        case TMoveOutcome::Moved:
            if (copy)
                copy->Keep();
            FResult.Outputs << target;
            return true;
        case TMoveOutcome::NameTaken:
            // With skip, an earlier output that appeared meanwhile (another
            // run's) is the output: this one is dropped.
            if (FOptions.Existing == TExistingPolicy::Skip && HoldsEarlierOutput(target) &&
                !FNames->IsSource(target))
                return skipExisting(target);
            target = FNames->ReserveNext(target, FOptions.Existing);
            break;
        case TMoveOutcome::OtherFileSystem:
            if (copy)
                return Fail(TReasonKind::NameNotAvailable, QStringLiteral("output name not available"));
            copy = copyBeside(from, target);
            if (!copy)
                return false;
            from = copy->Path();
            break;
        case TMoveOutcome::Denied:
        case TMoveOutcome::Full:
        case TMoveOutcome::Failed:
            return failPlacing(outcome, error);
        }
    }
    return Fail(TReasonKind::NameNotAvailable, QStringLiteral("output name not available"));
}

bool TCall::skipExisting(const QString &target)
{
    FResult.Existing << target;
    return true;
}

bool TCall::prepareFolder(const QString &folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return Fail(QFileInfo(folder).exists() ? TReasonKind::NameNotAvailable : TReasonKind::NoWritePermission,
                    QStringLiteral("the output folder could not be made: ") + folder);
    if (FNames->FirstWriteInto(folder))
        RemoveStalePartFiles(folder);
    return true;
}

bool TCall::failPlacing(TMoveOutcome outcome, const QString &error)
{
    const TReasonKind kind = outcome == TMoveOutcome::Denied ? TReasonKind::NoWritePermission
                             : outcome == TMoveOutcome::Full ? TReasonKind::NoSpace
                                                             : TReasonKind::NameNotAvailable;
    return Fail(kind, QStringLiteral("output could not be placed: ") + error);
}

ToolRequest TCall::requestFor(ExternalTool tool, const QStringList &arguments, int timeoutMs) const
{
    ToolRequest request;
    request.Program = ExternalToolPath(tool);
    request.Arguments = arguments;
    request.ScratchFolder = Scratch().chopped(1);
    request.WorkingFolder = request.ScratchFolder;
    request.TimeoutMs = timeoutMs;
    if (tool == ExternalTool::Interpreter)
        request.MemoryLimit = InterpreterMemoryBytes;
    request.Cancel = FRun.Cancel;
    request.Observer = FRun.ToolObserver;
    return request;
}

QString TCall::withUserNames(const QString &text) const
{
    QString named = text;
    for (const auto &[entry, target] : FLinks) {
        // The entry by its full path or by its plain name (the tools run in
        // the scratch folder), never as a part of a longer name.
        const QRegularExpression mention(
            QStringLiteral("(?<![\\w./\\\\-])(?:%1)?%2(?![\\w.-]*\\w)")
                .arg(QRegularExpression::escape(FScratchPath), QRegularExpression::escape(entry)));
        // Spliced by hand: a path may hold what a replacement text reads as
        // a back reference ("\\1").
        QString spliced;
        qsizetype from = 0;
        for (auto it = mention.globalMatch(named); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            spliced += named.mid(from, match.capturedStart() - from) + target;
            from = match.capturedEnd();
        }
        named = spliced + named.mid(from);
    }
    return named;
}

bool TCall::judge(ExternalTool tool, const ToolOutcome &outcome, bool printedFails)
{
    const QString label = toolLabel(tool);
    // What is recorded names the user's file, not its scratch entry; the
    // judgement reads what the tool printed.
    ToolOutcome shown = outcome;
    shown.Printed = withUserNames(outcome.Printed);
    FResult.Printed += shown.Printed;
    if (outcome.State == ToolOutcome::Status::Cancelled)
        return Cancelled();
    if (outcome.Printed.contains(QLatin1String("No space left on device")))
        return Fail(TReasonKind::NoSpace, label + QStringLiteral(": no space left on device"));
    if (outcome.State != ToolOutcome::Status::Finished || outcome.ExitCode != 0)
        return Fail(toolFailure(outcome), label + QStringLiteral(": ") + shown.Reason());
    const QString rest = withoutHarmlessNotices(shown.Printed);
    if (printedFails && !withoutHarmlessNotices(outcome.Printed).isEmpty())
        return Fail(toolFailure(outcome), label + QStringLiteral(" printed: ") + FirstLine(rest));
    return true;
}

std::unique_ptr<TPartFile> TCall::copyBeside(const QString &from, const QString &target)
{
    QString name;
    {
        QTemporaryFile file(FolderPart(target) + PartFilePrefix() + QStringLiteral("XXXXXX.part"));
        QFile source(from);
        if (!file.open() || !source.open(QIODevice::ReadOnly)) {
            const bool denied = !QFileInfo(FolderPart(target)).isWritable();
            Fail(denied ? TReasonKind::NoWritePermission : TReasonKind::NameNotAvailable,
                 QStringLiteral("output could not be written: ") + file.errorString());
            return nullptr;
        }
        name = file.fileName();
        RememberTemporaryFile(name);
        const TReasonKind failure = copyWhole(source, file);
        if (failure != TReasonKind::None) {
            ForgetTemporaryFile(name);
            Fail(failure, QStringLiteral("output could not be written: ") + file.errorString());
            return nullptr; // the temporary file removes itself
        }
        // A temporary file holds its handle until it is destroyed, and
        // Windows renames no file that is open.
        file.setAutoRemove(false);
    }
    auto copy = std::make_unique<TPartFile>(name);
    // A temporary file is private to its owner; the output gets the
    // permissions the tool gave it.
    QFile::setPermissions(name, QFileInfo(from).permissions());
    return copy;
}

std::unique_ptr<TPartFile> TCall::moveBeside(const QString &from, const QString &target)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            FolderPart(target) + PartFilePrefix() +
            QStringLiteral("%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        RememberTemporaryFile(name);
        QString error;
        const TMoveOutcome outcome = MoveWithoutReplacing(from, name, &error);
        switch (outcome) {
        case TMoveOutcome::Moved:
            return std::make_unique<TPartFile>(name);
        case TMoveOutcome::NameTaken:
            ForgetTemporaryFile(name);
            continue;
        case TMoveOutcome::OtherFileSystem:
            ForgetTemporaryFile(name);
            return copyBeside(from, target);
        case TMoveOutcome::Denied:
        case TMoveOutcome::Full:
        case TMoveOutcome::Failed:
            ForgetTemporaryFile(name);
            failPlacing(outcome, error);
            return nullptr;
        }
    }
    Fail(TReasonKind::NameNotAvailable, QStringLiteral("output could not be written"));
    return nullptr;
}

bool TCall::replaceOutput(const QString &from, const QString &target)
{
    const std::unique_ptr<TPartFile> beside = moveBeside(from, target);
    if (!beside)
        return false;
    // Looked at again just before: a source or a folder that took the name
    // meanwhile is never replaced.
    if (!HoldsEarlierOutput(target) || FNames->IsSource(target))
        return Fail(TReasonKind::NameNotAvailable, QStringLiteral("output name not available"));
    std::error_code error;
    std::filesystem::rename(QFileInfo(beside->Path()).filesystemAbsoluteFilePath(),
                            QFileInfo(target).filesystemAbsoluteFilePath(), error);
    if (error)
        return Fail(error == std::errc::permission_denied ? TReasonKind::NoWritePermission
                                                          : TReasonKind::NameNotAvailable,
                    QStringLiteral("earlier output could not be replaced: ") +
                        QString::fromStdString(error.message()));
    beside->Keep();
    FResult.Outputs << target;
    return true;
}

bool FailPages(TCall &call, const TPageFailures &failed, int count)
{
    if (failed.empty())
        return true;
    QStringList numbers;
    for (const auto &page : failed)
        numbers << QString::number(page.first);
    const TPageFailure &first = failed.begin()->second;
    TReason why = first.Why ? first.Why : Reason(TReasonKind::Other);
    why.PageKind = why.Kind == TReasonKind::PageFailed ? TReasonKind::Other : why.Kind;
    why.Kind = TReasonKind::PageFailed;
    why.Page = failed.begin()->first;
    why.Pages = count;
    return call.Fail(why, (failed.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ")) +
                              numbers.join(QStringLiteral(", ")) + QStringLiteral(" of %1 failed: ").arg(count) +
                              first.Detail);
}
} // namespace Engine
