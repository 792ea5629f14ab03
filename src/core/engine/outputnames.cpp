#include "outputnames.h"

#include "nametemplate.h"
#include "pathparts.h"
#include "platform.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{
// Between a source's path and its page number in a page's name source: no
// path holds it.
constexpr QChar kPageMark(u'\0');

// The output's path without " (n)" and extension, and the extension with its
// dot. nameSource is a source or the name source of one of its pages
// (PageNameSource); number is the source's place in the run, size the
// output's size (invalid while unknown).
void outputParts(const ConversionOptions &options, const QString &nameSource, int number, QSize size,
                 QString *base, QString *extension)
{
    Engine::TNameFields fields;
    fields.SourcePath = nameSource;
    const qsizetype mark = nameSource.lastIndexOf(kPageMark);
    if (mark >= 0) {
        fields.SourcePath = nameSource.left(mark);
        fields.Page = nameSource.mid(mark + 1).toInt();
    }
    fields.Number = number;
    fields.Size = size;
    QString folder = options.SavePath;
    if (folder.isEmpty())
        folder = Engine::FolderPart(fields.SourcePath);
    else if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    *base = folder + Engine::ExpandNameTemplate(options.NameTemplate, fields);
    *extension = QLatin1Char('.') + options.SaveFormat->Extension;
}

// The key of a held name: names that differ only in case are one, as they
// are on Windows and on cards.
QString heldKey(const QString &path)
{
    return path.toCaseFolded();
}

QString numbered(const QString &base, qint64 n, const QString &extension)
{
    return base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + extension;
}

// Two names of one file: the same path once links and "." are resolved.
bool sameFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// Whether two paths show the same size and modification time.
bool looksSame(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    return first.size() == second.size() && first.lastModified() == second.lastModified();
}

// The path as its folder lists it. Where names ignore case, "a.jpg" opens
// the entry "A.JPG"; and where the system then gives each spelling an inode
// of its own (FAT and exFAT through FUSE), only the listing tells that the
// two are one file.
QString asListed(const QString &path)
{
    const QString name = Engine::FileNamePart(path);
    const QString folder = path.left(path.size() - name.size());
    QString other;
    QDirIterator entries(folder.isEmpty() ? QStringLiteral(".") : folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString listed = entries.fileName();
        if (listed == name)
            return path;
        if (other.isEmpty() && listed.compare(name, Qt::CaseInsensitive) == 0)
            other = listed;
    }
    return other.isEmpty() ? path : folder + other;
}
} // namespace

bool OutputNameTaken(const QString &path)
{
    const QFileInfo info(path);
    return (info.exists() || info.isSymLink()) && !info.isDir();
}

bool HoldsEarlierOutput(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

QString PageNameSource(const QString &sourcePath, int page)
{
    return sourcePath + kPageMark + QString::number(page);
}

QString MakeOutputPath(const ConversionOptions &options, const QString &sourcePath, int number, QSize size)
{
    QString base, extension;
    outputParts(options, sourcePath, number, size, &base, &extension);
    QString candidate = base + extension;
    for (qint64 n = 1; OutputNameTaken(candidate); ++n)
        candidate = numbered(base, n, extension);
    return candidate;
}

void TOutputNames::AddSource(const QString &path)
{
    const QFileInfo info(path);
    const QString identity = FileIdentity(path);
    QMutexLocker lock(&FMutex);
    if (!FNumbers.contains(path))
        FNumbers.insert(path, int(FNumbers.size()) + 1);
    if (!identity.isEmpty())
        FSourceIds.insert(identity);
    FSources.insert(info.fileName().toLower(), path);
    if (info.isSymLink())
        FSources.insert(QFileInfo(info.canonicalFilePath()).fileName().toLower(), path);
}

bool TOutputNames::IsSource(const QString &path) const
{
    QMutexLocker lock(&FMutex);
    return isSource(path);
}

bool TOutputNames::isSource(const QString &path) const
{
    // Another name of a source's file (a hard link, or a spelling that a
    // file system ignoring case leads to it) is the source.
    const QString identity = FileIdentity(path);
    if (!identity.isEmpty() && FSourceIds.contains(identity))
        return true;
    // Sources of the same name, in any case, are looked at closer; most
    // outputs have none.
    const QString name = Engine::FileNamePart(path).toLower();
    const auto first = FSources.constFind(name);
    QString listed;
    for (auto it = first; it != FSources.constEnd() && it.key() == name; ++it) {
        if (sameFile(path, it.value()))
            return true;
        // Only a file that looks the same may be the source under another
        // spelling; the folder is listed for it alone.
        if (identity.isEmpty() || !looksSame(path, it.value()))
            continue;
        if (listed.isEmpty())
            listed = asListed(path);
        if (listed != path && sameFile(listed, it.value()))
            return true;
    }
    return false;
}

bool TOutputNames::unusable(const QString &candidate, TExistingPolicy policy) const
{
    if (FHeld.contains(heldKey(candidate)))
        return true;
    if (policy == TExistingPolicy::Rename)
        return OutputNameTaken(candidate);
    const QFileInfo info(candidate);
    if (!info.exists() && !info.isSymLink())
        return false;
    return !info.isFile() || info.isSymLink() || isSource(candidate);
}

QString TOutputNames::Reserve(const ConversionOptions &options, const QString &sourcePath, QSize size)
{
    QMutexLocker lock(&FMutex);
    const auto found = FBySource.constFind(sourcePath);
    if (found != FBySource.constEnd())
        return *found;
    if (!size.isValid() && Engine::NameTemplateNeedsSize(options.NameTemplate))
        return QString();
    const qsizetype mark = sourcePath.lastIndexOf(kPageMark);
    const int number = FNumbers.value(mark < 0 ? sourcePath : sourcePath.left(mark), 1);
    QString path;
    if (options.Existing == TExistingPolicy::Rename) {
        path = MakeOutputPath(options, sourcePath, number, size);
        if (FHeld.contains(heldKey(path)))
            path = nextFree(path, options.Existing);
    } else {
        QString base, extension;
        outputParts(options, sourcePath, number, size, &base, &extension);
        path = base + extension;
        for (qint64 n = 1; unusable(path, options.Existing); ++n)
            path = numbered(base, n, extension);
    }
    FHeld.insert(heldKey(path));
    FBySource.insert(sourcePath, path);
    return path;
}

QString TOutputNames::ReserveNext(const QString &path, TExistingPolicy policy)
{
    QMutexLocker lock(&FMutex);
    const QString next =
        nextFree(path, policy == TExistingPolicy::Overwrite ? policy : TExistingPolicy::Rename);
    FHeld.insert(heldKey(next));
    return next;
}

bool TOutputNames::FirstWriteInto(const QString &folder)
{
    QMutexLocker lock(&FMutex);
    if (FWrittenFolders.contains(folder))
        return false;
    FWrittenFolders.insert(folder);
    return true;
}

QString TOutputNames::nextFree(const QString &path, TExistingPolicy policy) const
{
    // "name (n).ext" after "name.ext" or after "name (m).ext".
    static const QRegularExpression numberedName(QStringLiteral("^(.*) \\((\\d+)\\)$"));
    const qsizetype slashAt = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > slashAt;
    QString base = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot) : QString();
    qint64 n = 1;
    const QRegularExpressionMatch match = numberedName.match(base.mid(slashAt + 1));
    if (match.hasMatch()) {
        base = path.left(slashAt + 1) + match.captured(1);
        n = match.captured(2).toLongLong() + 1;
    }
    QString candidate;
    do
        candidate = numbered(base, n++, extension);
    while (unusable(candidate, policy));
    return candidate;
}

QString OutputNameGroup(const QString &sourcePath, const QString &outputFolder)
{
    const QFileInfo source(sourcePath);
    const QString folder = outputFolder.isEmpty() ? source.absolutePath() + QLatin1Char('/') : outputFolder;
    static const QRegularExpression suffix(QStringLiteral("(( \\(\\d+\\))|(-\\d+))+$"));
    QString stem = source.fileName();
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        stem.truncate(dot);
    stem.remove(suffix);
    return (folder + stem).toLower();
}
