/*
 * Turns a name template into an output path below the output folder, and answers questions about a
 * template. walkTemplate splits the text into literal pieces and "{...}" fields checked by
 * parseField; NameTemplateProblem, NameTemplateNeedsSize and ExpandNameTemplate each run it with
 * their own visitor. fieldValue fills each field from a TNameFields, falling back to the source
 * file's own modification time and reading {taken} through DateTaken from the EXIF data. portable
 * then makes each path part acceptable to other file systems, and PictureFileSize reads a size
 * from a file's header, which ExampleOutputName scales by the options' resize to preview a name.
 */
#include "nametemplate.h"

#include "containers.h"
#include "exif.h"
#include "pathparts.h"
#include "pdfplan.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Engine
{
namespace
{
// One field of a template: "{n:3}" is name "n" with argument "3".
struct TField {
    QString Name;
    QString Argument;
    // Tells "{date:}" (an argument that is empty, refused by parseField) from "{date}" (no
    // argument, the default format).
    bool HasArgument = false;
};

// The only field names parseField accepts; any other name makes the whole "{...}" a problem.
const QStringList kFields{QStringLiteral("name"), QStringLiteral("ext"),  QStringLiteral("n"),
                          QStringLiteral("w"),    QStringLiteral("h"),    QStringLiteral("date"),
                          QStringLiteral("taken"), QStringLiteral("folder"), QStringLiteral("page")};

// A field is kept only when its argument fits its name: n and page take a width from 1 to 9, date
// and taken a non-empty format, and every other field takes none. So "{n:12}" and "{w:3}" are
// refused, as is "{name:}", which reaches the last return.
std::optional<TField> parseField(const QString &inside)
{
    TField field;
    const qsizetype colon = inside.indexOf(QLatin1Char(':'));
    field.Name = colon < 0 ? inside : inside.left(colon);
    field.HasArgument = colon >= 0;
    field.Argument = colon < 0 ? QString() : inside.mid(colon + 1);
    if (!kFields.contains(field.Name))
        return std::nullopt;
    if (!field.HasArgument)
        return field;
    if (field.Name == QLatin1String("n") || field.Name == QLatin1String("page")) {
        bool ok = false;
        const int width = field.Argument.toInt(&ok);
        return ok && width >= 1 && width <= 9 ? std::optional(field) : std::nullopt;
    }
    if (field.Name == QLatin1String("date") || field.Name == QLatin1String("taken"))
        return field.Argument.isEmpty() ? std::nullopt : std::optional(field);
    return std::nullopt;
}

// Calls visit(literal, field) for each piece of text in order (one of the
// two set); the first piece that is no field stops it and is returned.
template <typename Visit> QString walkTemplate(const QString &text, Visit visit)
{
    // Literal pieces before a bad field are visited before the walk stops, so "a{n}b{x}" visits
    // "a", n and "b", then returns "{x}". An unclosed '{' returns the rest from it; empty text
    // returns an empty string.
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0) {
            visit(text.mid(at), nullptr);
            break;
        }
        if (open > at)
            visit(text.mid(at, open - at), nullptr);
        // The first '}' closes the field, so "{a{n}" gives the inside "a{n", which is no field.
        const qsizetype close = text.indexOf(QLatin1Char('}'), open);
        if (close < 0)
            return text.mid(open);
        const std::optional<TField> field = parseField(text.mid(open + 1, close - open - 1));
        if (!field)
            return text.mid(open, close - open + 1);
        visit(QString(), &*field);
        at = close + 1;
    }
    return QString();
}

QString number(qint64 value, const TField &field, int defaultWidth)
{
    // The width from an argument is already limited to 1 to 9 by parseField. Numbers are
    // zero-padded, never cut: 7 with width 3 gives "007", 1234 gives "1234".
    const int width = field.HasArgument ? field.Argument.toInt() : defaultWidth;
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString dateText(const QDateTime &date, const TField &field)
{
    // The argument is used as a Qt date format; an invalid date gives empty text.
    return date.toString(field.HasArgument ? field.Argument : QStringLiteral("yyyy-MM-dd"));
}

QString fieldValue(const TField &field, const TNameFields &fields)
{
    const QString &name = field.Name;
    const QFileInfo source(fields.SourcePath);
    if (name == QLatin1String("name"))
        return WithoutExtension(FileNamePart(fields.SourcePath));
    if (name == QLatin1String("ext"))
        return source.suffix();
    if (name == QLatin1String("n"))
        return number(fields.Number, field, 1);
    if (name == QLatin1String("w") || name == QLatin1String("h")) {
        // w and h stay empty while the output's size is unknown, which is why Reserve waits for a
        // size when NameTemplateNeedsSize.
        const int side = name == QLatin1String("w") ? fields.Size.width() : fields.Size.height();
        return fields.Size.isValid() ? QString::number(side) : QString();
    }
    const QDateTime modified = fields.Modified.isValid() ? fields.Modified : source.lastModified();
    if (name == QLatin1String("date"))
        return dateText(modified, field);
    if (name == QLatin1String("taken")) {
        const QDateTime taken = DateTaken(fields.SourcePath);
        return dateText(taken.isValid() ? taken : modified, field);
    }
    if (name == QLatin1String("folder"))
        return source.absoluteDir().dirName();
    // Only page is left here; a single-picture output (Page 0) gives nothing for it.
    return fields.Page > 0 ? number(fields.Page, field, 3) : QString();
}

bool isDevice(const QString &part)
{
    // Matches a whole name against the Windows device names, in any case, including the
    // superscript digits 1 to 3 after COM and LPT.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|COM[1-9\u00B9\u00B2\u00B3]|LPT[1-9\u00B9\u00B2\u00B3])$"),
        QRegularExpression::CaseInsensitiveOption);
    // Windows ignores spaces after a device's name ("NUL .txt").
    QString name = part;
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return device.match(name).hasMatch();
}

// The EXIF date text "2024:05:17 13:45:00" as a local time.
QDateTime exifDate(const QByteArray &text)
{
    // Only the first 19 characters are read; text that does not fit the format gives an invalid
    // date.
    return QDateTime::fromString(QString::fromLatin1(text.left(19)), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

// The date taken in the TIFF structure at origin in data.
QDateTime tiffDateTaken(QByteArrayView data, qint64 origin)
{
    TTiffHeader header;
    // An origin past the end gives no date, so a short EXIF segment is never read beyond its
    // bytes.
    if (origin < 0 || origin > data.size() || !ReadTiffHeader(data.sliced(origin), header))
        return QDateTime();
    TTiffNumbers numbers{data, origin, header.BigEndian};
    QList<TTiffEntry> entries, exif;
    if (!ReadTiffDirectory(numbers, header.FirstDirectory, entries))
        return QDateTime();
    // Follows the first directory's entry with tag 0x8769 to the inner directory, and returns the
    // first entry there of tag 0x9003 whose type is 2 (ASCII text).
    for (const TTiffEntry &entry : std::as_const(entries)) {
        if (entry.Tag != 0x8769 || !entry.Whole() ||
            !ReadTiffDirectory(numbers, TiffWholeValue(numbers, entry), exif))
            continue;
        for (const TTiffEntry &inner : std::as_const(exif))
            if (inner.Tag == 0x9003 && inner.Type == 2)
                return exifDate(numbers.Bytes(inner.At, inner.Size));
    }
    return QDateTime();
}

// WEBP: the canvas of VP8X, or the frame of a plain VP8 or VP8L picture.
QSize webpSize(const QByteArray &head)
{
    // The 30 bytes checked cover the farthest field read, the VP8X height at bytes 27 to 29.
    if (head.size() < 30 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return QSize();
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    const QByteArray chunk = head.mid(12, 4);
    if (chunk == "VP8X")
        return QSize(int(qFromLittleEndian<quint32>(bytes + 24) & 0xFFFFFF) + 1,
                     int(qFromLittleEndian<quint32>(bytes + 27) & 0xFFFFFF) + 1);
    if (chunk == "VP8L") {
        const quint32 bits = qFromLittleEndian<quint32>(bytes + 21);
        // VP8L packs each side less one into 14 bits, width first: bits 0 to 13, then 14 to 27.
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ")
        return QSize(qFromLittleEndian<quint16>(bytes + 26) & 0x3FFF, qFromLittleEndian<quint16>(bytes + 28) & 0x3FFF);
    return QSize();
}

// size after the options' resize, as the image tool rounds it.
QSize resized(QSize size, const ConversionOptions &options)
{
    // The factor is taken from the resize mode and applied to both sides: 4000x3000 with a long
    // edge of 2000 gives 0.5 and so 2000x1500; 33 percent gives 1320x990.
    double scale = 1;
    switch (options.ResizeMode) {
    case TResizeMode::Width:
        scale = double(options.Width) / size.width();
        break;
    case TResizeMode::LongEdge:
        scale = double(options.LongEdge) / std::max(size.width(), size.height());
        break;
    case TResizeMode::Fit:
        scale = std::min(double(options.FitWidth) / size.width(), double(options.FitHeight) / size.height());
        break;
    case TResizeMode::Percent:
        scale = options.Percent / 100.0;
        break;
    }
    // ShrinkOnly keeps a small picture at its own size instead of enlarging it.
    if (options.ShrinkOnly && scale > 1)
        scale = 1;
    // Each side is rounded to the nearest whole number and never falls below 1.
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

// AVIF and HEIF: the first image spatial extent ("ispe") box.
QSize ispeSize(const QByteArray &head)
{
    // Takes the first "ispe" bytes found in the head; width and height follow 4 bytes after the
    // box type, so the box found at 100 needs the head to reach 116.
    const qsizetype at = head.indexOf("ispe");
    if (at < 0 || at + 16 > head.size())
        return QSize();
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData()) + at + 8;
    return QSize(int(qFromBigEndian<quint32>(bytes)), int(qFromBigEndian<quint32>(bytes + 4)));
}

// name made portable; a whole name also loses a trailing dot or space (a
// stem followed by an extension may keep it).
QString portable(const QString &name, bool whole);
} // namespace

QString DefaultNameTemplate()
{
    return QStringLiteral("{name}");
}

QString NameTemplateProblem(const QString &text)
{
    // The visitor does nothing: only the first bad piece returned by the walk matters.
    return walkTemplate(text, [](const QString &, const TField *) {});
}

bool NameTemplateNeedsSize(const QString &text)
{
    bool needs = false;
    walkTemplate(text, [&needs](const QString &, const TField *field) {
        needs = needs || (field && (field->Name == QLatin1String("w") || field->Name == QLatin1String("h")));
    });
    return needs;
}

QString ExpandNameTemplate(const QString &text, const TNameFields &fields)
{
    QString expanded;
    bool hasPage = false;
    // An empty template expands as the default one, the source's stem.
    walkTemplate(text.isEmpty() ? DefaultNameTemplate() : text,
                 [&](const QString &literal, const TField *field) {
                     if (!field) {
                         expanded += literal;
                         return;
                     }
                     hasPage = hasPage || field->Name == QLatin1String("page");
                     // A value is one name: a '/' in it makes no folder.
                     expanded += QString(fieldValue(*field, fields)).replace(QLatin1Char('/'), QLatin1Char('_'));
                 });
    // A page of a template without {page} still gets its page number after the name, so pages
    // never share a name.
    if (fields.Page > 0 && !hasPage)
        expanded += QLatin1Char('-') + PageNumber(fields.Page);
    QStringList parts;
    // Dropping empty, "." and ".." parts keeps the path below the output folder: "../x//y" gives
    // "x/y".
    for (const QString &part : expanded.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String(".."))
            parts << part;
    }
    // A template that expands to nothing, or ends in '/', gets "_" as its file name: "{folder}/"
    // gives "Photos/_".
    if (parts.isEmpty() || expanded.endsWith(QLatin1Char('/')))
        parts << QStringLiteral("_");
    // The last part is followed by the extension: its own end may be a dot.
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i] = portable(parts[i], i + 1 < parts.size());
    return parts.join(QLatin1Char('/'));
}

QString ExampleOutputName(const ConversionOptions &options, const QString &sourcePath)
{
    TNameFields fields;
    fields.SourcePath = sourcePath;
    if (sourcePath.isEmpty()) {
        fields.SourcePath = QStringLiteral("IMG_0001.JPG");
        fields.Modified = QDateTime::currentDateTime();
        fields.Size = QSize(4000, 3000);
    } else {
        // A real source's size comes from its header; an unreadable one stays invalid, and then w
        // and h stay empty.
        fields.Size = PictureFileSize(sourcePath);
    }
    // The size is scaled only when the options resize at all.
    if (fields.Size.isValid() && options.UseWidth)
        fields.Size = resized(fields.Size, options);
    return ExpandNameTemplate(options.NameTemplate, fields) + QLatin1Char('.') + options.SaveFormat->Extension;
}

QString PortableName(const QString &name)
{
    return portable(name, true);
}

namespace
{
QString portable(const QString &name, bool whole)
{
    QString result = name;
    for (QChar &c : result)
        if (IsRefusedNameCharacter(c))
            c = QLatin1Char('_');
    // A folder part ending in a dot or space gets '_' in its place; the last part keeps its end,
    // as the extension follows it.
    if (whole && (result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char(' '))))
        result.back() = QLatin1Char('_');
    // The device check looks at the part before the first dot, so "aux.tar.gz" becomes
    // "aux_.tar.gz".
    const qsizetype dot = result.indexOf(QLatin1Char('.'));
    const qsizetype end = dot < 0 ? result.size() : dot;
    if (isDevice(result.left(end)))
        result.insert(end, QLatin1Char('_'));
    return result;
}
} // namespace

QDateTime DateTaken(const QString &path)
{
    // A JPEG's EXIF segment is read first; any other file is read only when it starts with a TIFF
    // header of either byte order.
    const QByteArray segment = ExifSegmentOf(path);
    if (!segment.isEmpty())
        return tiffDateTaken(segment, 10); // marker, length, "Exif\0\0"
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) ||
        (file.peek(4) != QByteArrayView("II*\0", 4) && file.peek(4) != QByteArrayView("MM\0*", 4)))
        return QDateTime();
    // The whole file is mapped so that the TIFF directories can be read at any offset; a file that
    // cannot be mapped gives no date.
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return QDateTime();
    return tiffDateTaken(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()), 0);
}

QSize PictureFileSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // peek leaves the position at the start, so TiffSize and QImageReader read the file from its
    // first byte.
    const QByteArray head = file.peek(4096);
    if (head.startsWith("II*") || head.startsWith("MM\0*"))
        return TiffSize(file);
    if (head.startsWith("RIFF"))
        return webpSize(head);
    // A file with "ftyp" at byte 4 is taken as AVIF or HEIF, and its first 64 KiB are searched for
    // the size.
    if (head.mid(4, 4) == "ftyp")
        return ispeSize(file.read(1 << 16));
    // Other formats get their size from Qt's image reader.
    QImageReader reader(&file);
    return reader.size();
}
} // namespace Engine
