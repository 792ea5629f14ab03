#include "session.h"

#include "engine/arguments.h"
#include "engine/pathparts.h"
#include "job.h"
#include "platform.h"
#include "translate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>

QString DurationText(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(sec))
                 : QStringLiteral("%1:%2").arg(m).arg(two(sec));
}

QString OutputGroupKey(const TFileInfo &info, const QString &outputFolder, bool keepTree)
{
    QString folder = outputFolder;
    if (!folder.isEmpty() && keepTree)
        folder += RelativeFolderOf(info) + QLatin1Char('/');
    return OutputNameGroup(info.FileName, folder);
}

int ShardOfKey(const QString &key, int count)
{
    // 64-bit FNV-1a over the UTF-8 bytes.
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : key.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return count <= 1 ? 1 : int(hash % quint64(count)) + 1;
}

namespace
{
// The folder a row's outputs go to in a run with options, ending in '/'.
QString outputFolderOf(const TFileInfo &info, const ConversionOptions &options)
{
    if (options.SavePath.isEmpty())
        return Engine::FolderPart(info.FileName);
    const QString below = options.KeepTree ? RelativeFolderOf(info) : QString();
    return below.isEmpty() ? options.SavePath : options.SavePath + below + QLatin1Char('/');
}

// Whether a row's outputs are named after its pages ("a-001.webp"): a
// document always, a TIFF when the output format holds no pages.
bool writesPageFiles(const TFileInfo &info, const ConversionOptions &options)
{
    return InputKindOf(info.Format) == InputKind::Pdf ||
           (Engine::TypeHoldsPages(info.Format) && !options.SaveFormat->HoldsPages);
}

struct TSourceStem {
    QString Stem;
    bool Page; // the stem less a page number: only a source that writes page files
};

// The stems of the sources whose output could be named stem: the stem
// itself, less one " (n)" that a taken name got, and each of those less a
// page number.
QList<TSourceStem> sourceStems(const QString &stem)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\([1-9]\\d*\\)$"));
    static const QRegularExpression page(QStringLiteral("^(.*)-(00[1-9]|0[1-9]\\d|[1-9]\\d{2,})$"));
    QList<TSourceStem> stems{{stem, false}};
    if (const QRegularExpressionMatch match = numbered.match(stem); match.hasMatch())
        stems.append({match.captured(1), false});
    for (qsizetype i = 0, plain = stems.size(); i < plain; ++i) {
        if (const QRegularExpressionMatch match = page.match(stems[i].Stem); match.hasMatch())
            stems.append({match.captured(1), true});
    }
    return stems;
}
} // namespace

QList<int> OutputSources(const TFileListModel &list, const ConversionOptions &options)
{
    const int count = list.rowCount();
    QList<int> sourceOf(count, -1);
    // Each row by the folder and stem its outputs get.
    QMultiHash<QString, int> byOutput;
    for (int row = 0; row < count; ++row) {
        const TFileInfo &info = list.fileInfo(row);
        if (info.Refused == TReasonKind::None)
            byOutput.insert(outputFolderOf(info, options) + Engine::WithoutExtension(info.Title), row);
    }
    // Files given by themselves are judged like files a walk found: a
    // shell's "*" hands over the earlier outputs just as a walk meets them,
    // and converting an output again only copies its source's picture once
    // more under a numbered name.
    // The engine writes the format's extension as it stands in the table:
    // "a.WEBP" is never an output, so no two rows can be each other's.
    const QString extension = QLatin1Char('.') + options.SaveFormat->Extension;
    for (int row = 0; row < count; ++row) {
        const TFileInfo &info = list.fileInfo(row);
        if (info.Refused != TReasonKind::None || !info.Title.endsWith(extension))
            continue;
        // A row in another format is surely a source; one in the output
        // format ("a.webp" for "a (1).webp") may be an output itself and is
        // named only when no other row fits.
        const QString folder = Engine::FolderPart(info.FileName);
        int sameFormat = -1;
        for (const TSourceStem &candidate : sourceStems(info.Title.chopped(extension.size()))) {
            const QString key = folder + candidate.Stem;
            for (auto it = byOutput.constFind(key); it != byOutput.constEnd() && it.key() == key; ++it) {
                if (*it == row || (candidate.Page && !writesPageFiles(list.fileInfo(*it), options)))
                    continue;
                if (!list.fileInfo(*it).Title.endsWith(extension))
                    sourceOf[row] = *it;
                else if (sameFormat < 0)
                    sameFormat = *it;
            }
            if (sourceOf[row] >= 0)
                break;
        }
        if (sourceOf[row] < 0)
            sourceOf[row] = sameFormat;
    }
    return sourceOf;
}

TConversionSession::TConversionSession(TFileListModel &list, QObject *parent, TShard shard)
    : QObject(parent), FList(list), FShard(shard)
{
}

TConversionSession::~TConversionSession()
{
    // The workers end before the list they report on goes.
    if (FJob) {
        FJob->disconnect(this);
        delete FJob;
    }
}

namespace {

// What the file system says when asked to make the folder (a read-only or
// special file system such as /proc), in lower case; empty when it can.
QString folderRefusal(const QString &folder)
{
    std::error_code code;
    const std::filesystem::path path(folder.toStdU16String());
    if (std::filesystem::create_directory(path, code)) {
        std::filesystem::remove(path, code);
        return QString();
    }
    if (!code)
        return QString();
    QString text = QString::fromLocal8Bit(code.message());
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

QString TConversionSession::PrepareOutputFolder(const QString &folder)
{
    // A blank name would mean the file-system root: refused like a folder
    // that cannot be made.
    if (folder.trimmed().isEmpty())
        return QString();
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return QString();
    return path;
}

QString TConversionSession::OutputFolderProblem(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return QStringLiteral("no folder named");
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("it is a file");
    // The nearest part of the path that exists decides.
    QString parent = QDir::cleanPath(info.absoluteFilePath());
    QString missing;
    QFileInfo existing(parent);
    while (!existing.exists() && !existing.isSymLink()) {
        const QString up = existing.absolutePath();
        if (up == parent)
            return QString();
        missing = parent;
        parent = up;
        existing.setFile(parent);
    }
    if (!existing.isDir())
        return QStringLiteral("'%1' is a file").arg(parent);
    if (!existing.isWritable())
        return QStringLiteral("no permission to write in '%1'").arg(parent);
    return missing.isEmpty() ? QString() : folderRefusal(missing);
}


TIntakeGuard TConversionSession::IntakeGuard(const QString &outputFolder) const
{
    TIntakeGuard guard;
    if (!outputFolder.isEmpty())
        guard.SkipFolder = FolderIdentity(outputFolder);
    guard.SkipFiles = FWritten;
    return guard;
}

QList<TIntakeEntry> TConversionSession::Take(const QStringList &paths, const QString &outputFolder,
                                             const QString &root)
{
    const TIntakeGuard guard = IntakeGuard(outputFolder);
    QList<TIntakeEntry> entries;
    for (const QString &given : paths) {
        const QString path =
            given.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(given));
        const QFileInfo info(path);
        // A name whose bytes are not UTF-8 is not there by its decoded name:
        // intake lists it as a refused row.
        const bool undecodable = path.contains(QChar(QChar::ReplacementCharacter));
        TIntakeNote note = TIntakeNote::NotFound;
        if (!path.isEmpty() && (info.exists() || undecodable)) {
            const bool listed = FList.contains(path);
            const int before = FList.rowCount();
            AddPath(FList, path, guard, root);
            const bool added = FList.rowCount() > before;
            if (info.isDir())
                note = added ? TIntakeNote::Added : TIntakeNote::NoImages;
            else
                note = added ? TIntakeNote::Added : listed ? TIntakeNote::Listed : TIntakeNote::NotAnImage;
        }
        // A path that adds nothing is reported by one part of a split batch.
        const bool inShard = FShard.Count <= 1 || ShardOfKey(path, FShard.Count) == FShard.Index;
        if (inShard && (note == TIntakeNote::NotFound || note == TIntakeNote::NotAnImage))
            ++FIntakeFailed;
        entries.append({given, note, inShard});
    }
    return entries;
}

TStartResult TConversionSession::StartAll(ConversionOptions options,
                                          const std::optional<QString> &outputFolder)
{
    if (IsRunning())
        return TStartResult::NothingToDo;
    // After a cancelled run a start goes on with the rows not converted yet;
    // otherwise every row is converted again.
    QList<int> rows;
    if (FResume) {
        for (int i = 0; i < FList.rowCount(); ++i) {
            if (FList.state(i) == TRowState::Ready)
                rows.append(i);
        }
    }
    const bool again = rows.isEmpty();
    if (again) {
        for (int i = 0; i < FList.rowCount(); ++i)
            rows.append(i);
    }
    return start(rows, again, std::move(options), outputFolder);
}

TStartResult TConversionSession::RetryFailed(ConversionOptions options,
                                             const std::optional<QString> &outputFolder)
{
    if (IsRunning())
        return TStartResult::NothingToDo;
    QList<int> rows;
    for (int i = 0; i < FList.rowCount(); ++i) {
        if (FList.state(i) == TRowState::Fail)
            rows.append(i);
    }
    return start(rows, false, std::move(options), outputFolder);
}

TStartResult TConversionSession::StartMore(const QList<int> &rows, ConversionOptions options,
                                           const std::optional<QString> &outputFolder)
{
    if (IsRunning() || rows.isEmpty())
        return TStartResult::NothingToDo;
    return start(rows, false, std::move(options), outputFolder, true);
}

QList<TJobItem> TConversionSession::jobItems(const QList<int> &rows, bool keepTree) const
{
    QList<TJobItem> items;
    items.reserve(rows.size());
    for (int row : rows) {
        const TFileInfo &info = FList.fileInfo(row);
        items.append(TJobItem{info.FileName, info.Format, keepTree ? RelativeFolderOf(info) : QString()});
    }
    return items;
}

bool TConversionSession::inShard(int row, const ConversionOptions &options) const
{
    if (FShard.Count <= 1)
        return true;
    const QString key = OutputGroupKey(FList.fileInfo(row), options.SavePath, options.KeepTree);
    return ShardOfKey(key, FShard.Count) == FShard.Index;
}

TStartResult TConversionSession::start(const QList<int> &given, bool resetAll, ConversionOptions options,
                                       const std::optional<QString> &outputFolder, bool addCounts)
{
    if (given.isEmpty() && FIntakeFailed == 0)
        return TStartResult::NothingToDo;
    // Options no file could be converted with are refused before any file is read.
    FOptionsProblem = CheckOptions(options);
    if (FOptionsProblem)
        return TStartResult::BadOptions;
    options.SavePath.clear();
    if (outputFolder) {
        options.SavePath = PrepareOutputFolder(*outputFolder);
        if (options.SavePath.isEmpty())
            return TStartResult::BadOutputFolder;
    }
    QList<int> rows;
    for (int row : given) {
        if (inShard(row, options))
            rows.append(row);
    }
    // Outputs of the run's own sources (an earlier run's, left beside them)
    // are never sources: each run would otherwise convert all that the
    // runs before it wrote.
    const QList<int> sourceOf = OutputSources(FList, options);
    QList<int> refused, converted, outputs;
    for (int row : rows) {
        if (sourceOf[row] >= 0)
            outputs.append(row);
        else
            (FList.fileInfo(row).Refused == TReasonKind::None ? converted : refused).append(row);
    }
    // The job works on a copy of the rows; the views keep the list still
    // while it runs, so that row numbers stay valid for its signals.
    const QList<TJobItem> items = jobItems(converted, options.KeepTree && !options.SavePath.isEmpty());
    if (resetAll) {
        for (int i = 0; i < FList.rowCount(); ++i)
            FList.setState(i, TRowState::Ready);
    } else {
        for (int row : std::as_const(rows))
            FList.setState(row, TRowState::Ready);
    }

    FRows = converted;
    if (!addCounts)
        FCounts = TSessionCounts();
    FCounts.Total += int(rows.size() - outputs.size()) + FIntakeFailed;
    FCounts.OutputsFound += int(outputs.size());
    FCounts.Failed += FIntakeFailed;
    FCounts.LeftAlone = FList.rowCount() - int(rows.size());
    FIntakeFailed = 0;
    if (!addCounts || FResultFolder.isEmpty())
        FResultFolder = options.SavePath;
    FResume = false;
    FKeepDates = options.KeepDates;
    if (!addCounts || !FTimer.isValid()) {
        FElapsed = 0;
        FTimer.start();
    }

    if (items.isEmpty()) {
        // Only given paths that added nothing and refused rows: the run ends at once.
        emit Started(0);
        markOutputs(outputs, sourceOf);
        failRefused(refused);
        FCounts.Cancelled = 0;
        emit Finished(false);
        return TStartResult::Started;
    }
    const int workers = options.Workers;
    FJob = new TConversionJob(items, std::move(options), workers, this);
    connectJob();
    emit Started(int(converted.size()));
    markOutputs(outputs, sourceOf);
    failRefused(refused);
    FJob->Start();
    return TStartResult::Started;
}

void TConversionSession::connectJob()
{
    connect(FJob, &TConversionJob::RowStarted, this, [this](int index) {
        const int row = FRows.value(index, -1);
        FList.setState(row, TRowState::Converting);
        emit RowStarted(row);
    });
    connect(FJob, &TConversionJob::RowFinished, this, &TConversionSession::jobRowFinished);
    connect(FJob, &TConversionJob::PageWritten, this,
            [this](int index, int page, int written, int pages, const QString &output) {
                const int row = FRows.value(index, -1);
                if (row >= 0 && FList.state(row) == TRowState::Converting)
                    FList.setState(row, TRowState::Converting,
                                   QStringLiteral("%1/%2").arg(written).arg(pages));
                emit PageWritten(row, page, written, pages, output);
            });
    connect(FJob, &TConversionJob::Progress, this, &TConversionSession::Progress);
    connect(FJob, &TConversionJob::Finished, this, &TConversionSession::jobFinished);
}

void TConversionSession::Cancel()
{
    if (FJob)
        FJob->Cancel();
}

void TConversionSession::markOutputs(const QList<int> &outputs, const QList<int> &sourceOf)
{
    for (int row : outputs) {
        FList.setOutputOf(row, FList.fileInfo(sourceOf[row]).FileName);
        emit OutputFound(row, sourceOf[row]);
    }
}

void TConversionSession::failRefused(const QList<int> &rows)
{
    for (int row : rows) {
        ConversionResult result;
        result.Why = Reason(FList.fileInfo(row).Refused);
        result.Reason = ReasonText(result.Why, QStringLiteral("en"));
        FList.setFailed(row, result.Why, result.Reason);
        ++FCounts.Failed;
        emit RowFinished(row, result);
    }
}

void TConversionSession::jobRowFinished(int index, const ConversionResult &finished)
{
    const int row = FRows.value(index, -1);
    ConversionResult result = finished;
    measure(row, result);
    if (result.Cancelled && !result.Success) {
        // Counted with the other unfinished rows when the run ends.
        FList.setState(row, TRowState::Ready);
        return;
    }
    if (result.Skipped) {
        // Earlier outputs are left exactly as they are, their dates too.
        FList.setFinished(row, TRowState::Skipped, result.Why, QString());
        ++FCounts.OutputExisted;
        if (FResultFolder.isEmpty())
            FResultFolder = QFileInfo(result.Existing.first()).absolutePath();
        emit RowFinished(row, result);
        return;
    }
    if (FKeepDates)
        keepDates(row, result.Outputs);
    if (result.Success) {
        FList.setFinished(row, TRowState::Success, result.Why, result.Printed);
        FList.setSizes(row, result.BytesIn, result.BytesOut);
        for (const QString &output : result.Outputs)
            FWritten.insert(output);
    } else {
        FList.setFailed(row, result.Why, FailureDetails(result.Reason, result.Printed));
    }
    if (result.Success) {
        ++FCounts.Converted;
        FCounts.BytesIn += result.BytesIn;
        FCounts.BytesOut += result.BytesOut;
        // Without an output folder the outputs lie beside their sources.
        if (FResultFolder.isEmpty())
            FResultFolder =
                QFileInfo(result.Outputs.isEmpty() ? FList.fileInfo(row).FileName : result.Outputs.first())
                    .absolutePath();
    } else {
        ++FCounts.Failed;
    }
    emit RowFinished(row, result);
}

void TConversionSession::measure(int row, ConversionResult &result) const
{
    if (row < 0 || result.Cancelled)
        return;
    result.BytesIn = QFileInfo(FList.fileInfo(row).FileName).size();
    result.BytesOut = 0;
    for (const QString &output : result.Skipped ? result.Existing : result.Outputs)
        result.BytesOut += QFileInfo(output).size();
}

void TConversionSession::keepDates(int row, const QStringList &outputs) const
{
    const QDateTime time = QFileInfo(FList.fileInfo(row).FileName).lastModified();
    if (!time.isValid())
        return;
    for (const QString &output : outputs) {
        // Opened without truncating; a file that cannot be opened keeps its time.
        QFile file(output);
        if (file.open(QIODevice::ReadWrite)) {
            file.setFileTime(time, QFileDevice::FileModificationTime);
            file.setFileTime(time, QFileDevice::FileAccessTime);
        }
    }
}

void TConversionSession::jobFinished(bool cancelled)
{
    // Rows the job did not finish can be converted another time.
    for (int row : std::as_const(FRows)) {
        if (row >= 0 && FList.state(row) == TRowState::Converting)
            FList.setState(row, TRowState::Ready);
    }
    FCounts.Cancelled = FCounts.Total - FCounts.Converted - FCounts.OutputExisted - FCounts.Failed;
    FElapsed = FTimer.elapsed();
    FJob->deleteLater();
    FJob = nullptr;
    FResume = cancelled;
    emit Finished(cancelled);
}

qint64 TConversionSession::ElapsedMs() const
{
    return FJob ? FTimer.elapsed() : FElapsed;
}

QString TConversionSession::Summary() const
{
    const QString dot = QStringLiteral(" \u00B7 ");
    QString text = Translate(QStringLiteral("성공")) + QLatin1Char(' ') + QString::number(FCounts.Converted) +
                   dot + Translate(QStringLiteral("실패")) + QLatin1Char(' ') +
                   QString::number(FCounts.Failed) + dot;
    if (FCounts.OutputExisted > 0)
        text += Translate(QStringLiteral("건너뜀")) + QLatin1Char(' ') +
                QString::number(FCounts.OutputExisted) + dot;
    if (FCounts.OutputsFound > 0)
        text += Translate(QStringLiteral("출력 파일")) + QLatin1Char(' ') + QString::number(FCounts.OutputsFound) +
                dot;
    if (FCounts.Cancelled > 0)
        text +=
            Translate(QStringLiteral("취소")) + QLatin1Char(' ') + QString::number(FCounts.Cancelled) + dot;
    if (FCounts.Converted > 0)
        text += SizesText(FCounts.BytesIn, FCounts.BytesOut) + dot;
    return text + DurationText(ElapsedMs());
}

QString TConversionSession::CancelNote() const
{
    if (!FResume || IsRunning())
        return QString();
    return Translate(QStringLiteral("변환 취소됨 \u00B7 남은 파일 %s"))
        .replace(QStringLiteral("%s"), QString::number(FCounts.Cancelled));
}

QString TConversionSession::Report() const
{
    const TSessionCounts &c = FCounts;
    QString text = QStringLiteral("%1 of %2 %3 converted")
                       .arg(c.Converted)
                       .arg(c.Total)
                       .arg(c.Total == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (c.OutputExisted > 0)
        text += QStringLiteral(", %1 skipped (output exists)").arg(c.OutputExisted);
    if (c.OutputsFound > 0)
        text += QStringLiteral(", %1 left alone (outputs of other sources)").arg(c.OutputsFound);
    if (c.Failed > 0)
        text += QStringLiteral(", %1 failed").arg(c.Failed);
    if (c.Cancelled > 0)
        text += QStringLiteral(", %1 not converted (interrupted)").arg(c.Cancelled);
    if (c.Converted > 0)
        text += QStringLiteral(", ") + SizesText(c.BytesIn, c.BytesOut, QStringLiteral("en"));
    return text + QLatin1Char('.');
}

QString FailureDetails(const QString &reason, const QString &printed)
{
    // A line printed again (the same message from an inspection and then
    // from the conversion, which read the same file) is given once.
    QStringList lines;
    QSet<QString> seen;
    for (const QString &line : printed.trimmed().split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty() || !seen.contains(text))
            lines << line;
        seen.insert(text);
    }
    if (lines.join(QString()).trimmed().isEmpty())
        return reason;
    // The engine's words often end by quoting the tool's first line, which
    // follows anyway: it is given once, in its place among the others.
    QString words = reason;
    for (const QString &line : std::as_const(lines)) {
        const QString quoted = QStringLiteral(": ") + line.trimmed();
        if (!line.trimmed().isEmpty() && words.endsWith(quoted)) {
            words.chop(quoted.size());
            break;
        }
    }
    return words + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
