#include "call.h"
#include "containers.h"
#include "formats.h"
#include "headerfacts.h"
#include "metadata.h"
#include "routes.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace Engine
{
namespace
{
// A source is grouped up to this size. The image tool's start-up costs about
// as much processor time as converting 100 000 pixels (36 ms against a
// quarter-megapixel picture's 90 ms, measured on a noisy PNG); up to a
// quarter megapixel it is still a third of a single run.
constexpr qint64 groupedPixels = 512 * 512;
// The bytes bound keeps out a small picture that is costly to read (deep
// colours, a large profile or much metadata).
constexpr qint64 groupedBytes = 2 * 1024 * 1024;

// The picture size in a BMP's header; invalid when unreadable.
QSize bmpSize(QByteArrayView head)
{
    if (head.size() < 26 || !head.startsWith("BM"))
        return QSize();
    const quint32 header = qFromLittleEndian<quint32>(head.data() + 14);
    if (header == 12)
        return QSize(qFromLittleEndian<quint16>(head.data() + 18), qFromLittleEndian<quint16>(head.data() + 20));
    const qint32 width = qFromLittleEndian<qint32>(head.data() + 18);
    const qint32 height = qFromLittleEndian<qint32>(head.data() + 22);
    if (header < 40 || width <= 0 || height == 0 || height == std::numeric_limits<qint32>::min())
        return QSize();
    return QSize(width, height < 0 ? -height : height);
}

// The picture size the headers of the PNG, JPEG or BMP at path tell.
QSize headerSize(const QString &path, const QString &type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    if (type == QLatin1String("JPG")) {
        TJpegFrame frame;
        return ReadJpegFrame(file, frame) ? QSize(frame.Width, frame.Height) : QSize();
    }
    const QByteArray head = file.read(40);
    return type == QLatin1String("PNG") ? PngSize(head) : bmpSize(head);
}

// One source of a group and the work on it.
struct TMember {
    int Index = 0; // in the group
    QString Path;
    ConversionResult Result;
    std::unique_ptr<TCall> Call;
    TImageFacts Facts;
    TSourceMetadata Metadata;
    QString Pixels; // JPG route: the bitmap the tool writes for the encoder
    QString Marker; // the first file the tool writes for this member

    QString Target() const { return Pixels.isEmpty() ? Facts.OutputName : QStringLiteral("PPM:") + Pixels; }
};

// Readies member for the run: its input reachable, its facts and names. False
// when it is to be converted alone instead, or is finished already (its
// earlier output is there, and skipped).
bool prepare(TCall &group, TMember &member, const QString &type, bool &finished)
{
    member.Call = std::make_unique<TCall>(group, member.Result);
    TCall &call = *member.Call;
    TPictureFacts picture;
    if (!call.OpenFor(member.Path))
        return false;
    const QString entry = call.LinkInput(member.Path, QStringLiteral("in"));
    if (entry.isEmpty() ||
        (type != QLatin1String("BMP") && !ReadHeaderFacts(call.Scratch() + entry, type, picture)) ||
        picture.Count != 1)
        return false;
    if (call.OutputAlreadyThere(member.Path)) {
        member.Result.Success = finished = true;
        return false;
    }
    member.Facts.InputType = type;
    member.Facts.InputName = entry;
    PrepareGroupedImage(call, member.Facts, picture, member.Metadata);
    if (call.Options().SaveFormat->JpegRoute)
        member.Pixels = call.FreshName(QStringLiteral("pixels"), QStringLiteral("ppm"));
    member.Marker = member.Facts.DensityName.isEmpty() ? member.Facts.OutputName : member.Facts.DensityName;
    return true;
}

// The one run over members: each one's own list in parentheses (its
// settings end there), written, then dropped before the next one is read.
QStringList groupArguments(const ConversionOptions &options, const std::vector<TMember *> &members, int threads)
{
    QStringList arguments{QStringLiteral("-respect-parentheses")};
    if (threads > 0)
        arguments << QStringLiteral("-limit") << QStringLiteral("thread") << QString::number(threads);
    for (const TMember *member : members) {
        QStringList own = ImageArguments(options, member->Facts).ImageTool;
        own.removeLast(); // the single run's output
        arguments << QStringLiteral("(") << own << QStringLiteral("-write") << member->Target()
                  << QStringLiteral(")");
        if (member != members.back())
            arguments << QStringLiteral("+delete");
    }
    // The last picture is still in the list, and goes nowhere.
    return arguments << QStringLiteral("null:");
}

// Places the members of one run as the tool finishes them.
class TGroupRun
{
  public:
    TGroupRun(std::vector<TMember *> members, int timeoutMs, const std::function<void(int)> &started,
              const std::function<void(int, ConversionResult &)> &finished, QList<int> &alone)
        : FMembers(std::move(members)), FTimeoutMs(timeoutMs), FStarted(started), FFinished(finished),
          FAlone(alone)
    {
    }

    void Run(TCall &group)
    {
        FStarted(FMembers.front()->Index);
        const QStringList arguments =
            groupArguments(group.Options(), FMembers, group.Context().ToolThreads);
        const bool ran = group.Run(ExternalTool::ImageTool, arguments, FTimeoutMs, true, nullptr,
                                   [this] { whileRunning(); }, &FPrinted);
        const bool cancelled = group.Result().Cancelled;
        for (size_t k = FDone; k < FMembers.size(); ++k) {
            TMember &member = *FMembers[k];
            if (ran)
                finish(k);
            else if (cancelled) {
                member.Call->Cancelled();
                FFinished(member.Index, member.Result);
            } else
                FAlone << member.Index;
        }
    }

  private:
    // Member k is finished by the tool once the next one's first file is
    // there. Printed text is read before each call, so a file seen at the
    // call before has everything printed before it in FPrinted; only
    // members the tool went past with nothing printed are placed.
    void whileRunning()
    {
        if (FStopped)
            return;
        if (!FPrinted.trimmed().isEmpty()) {
            FStopped = true;
            return;
        }
        while (FDone < FSeen)
            finish(FDone);
        while (FSeen + 1 < FMembers.size() && QFileInfo::exists(FMembers[FSeen]->Call->Scratch() +
                                                                FMembers[FSeen + 1]->Marker))
            ++FSeen;
    }

    void finish(size_t k)
    {
        TMember &member = *FMembers[k];
        member.Result.Success = FinishGroupedImage(*member.Call, member.Facts, member.Metadata, member.Pixels, member.Path,
                                                   FTimeoutMs);
        FDone = k + 1;
        if (!member.Result.Success && !member.Result.Cancelled) {
            member.Result = ConversionResult();
            FAlone << member.Index;
        } else {
            FFinished(member.Index, member.Result);
        }
        if (k + 1 < FMembers.size())
            FStarted(FMembers[k + 1]->Index);
    }

    std::vector<TMember *> FMembers;
    int FTimeoutMs;
    const std::function<void(int)> &FStarted;
    const std::function<void(int, ConversionResult &)> &FFinished;
    QList<int> &FAlone;
    QString FPrinted;
    bool FStopped = false;
    size_t FDone = 0; // members placed or given up
    size_t FSeen = 0; // members the tool was seen to have finished
};
} // namespace

bool GroupableImage(const ConversionOptions &options, const QString &path, const QString &type)
{
    if (type != QLatin1String("PNG") && type != QLatin1String("JPG") && type != QLatin1String("BMP"))
        return false;
    // A target size searches qualities file by file.
    if (OutputProblem(options) || (options.MaxSizeKB > 0 && options.SaveFormat->TakesTargetSize))
        return false;
    const QFileInfo file(path);
    if (!file.isFile() || file.size() > groupedBytes)
        return false;
    const QSize size = headerSize(path, type);
    TPictureFacts picture;
    return size.isValid() && qint64(size.width()) * size.height() <= groupedPixels &&
           (type == QLatin1String("BMP") || ReadHeaderFacts(path, type, picture));
}

QList<int> ConvertImageGroup(TCall &group, const QStringList &paths, const QStringList &types,
                             const std::function<void(int)> &started,
                             const std::function<void(int, ConversionResult &)> &finished)
{
    QList<int> alone;
    if (!group.OpenScratch()) {
        for (int k = 0; k < paths.size(); ++k)
            alone << k;
        return alone;
    }
    std::vector<TMember> members(size_t(paths.size()));
    std::vector<TMember *> inRun;
    int timeoutMs = 0;
    for (int k = 0; k < paths.size(); ++k) {
        TMember &member = members[size_t(k)];
        member.Index = k;
        member.Path = paths.at(k);
        bool done = false;
        if (prepare(group, member, types.at(k), done)) {
            inRun.push_back(&member);
            // A second more for each picture, as if each one were read
            // with the others' bytes.
            timeoutMs = std::max(timeoutMs, member.Call->TimeoutMs(QFileInfo(member.Path).size(), int(paths.size())));
        } else if (done) {
            started(k);
            finished(k, member.Result);
        } else {
            alone << k;
        }
    }
    if (!inRun.empty())
        TGroupRun(inRun, timeoutMs, started, finished, alone).Run(group);
    std::sort(alone.begin(), alone.end());
    return alone;
}
} // namespace Engine
