/*
 * Keeps named sets of options: three built into the program, written as values over a default
 * TStoredSettings, and any number saved by the user as INI files in the preset folder, one file
 * per name. Names always compare without regard to case, and presetFile turns a name into the path
 * of its existing file. ApplyPreset lays a preset's rows over a base. SavePreset, RenamePreset and
 * DeletePreset refuse the built-ins' names and report through TPresetResult.
 */
#include "presets.h"

#include "common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace
{

// SavePreset writes this section and ApplyPreset reads it, so the two must agree for a saved
// preset's keys to be found.
const QString kSection = QStringLiteral("Preset");
constexpr int kMaxNameLength = 64;

// Values are applied in order to a freshly made TStoredSettings, so a preset row that a built-in
// does not list ends up at its default rather than at the base's value.
struct TBuiltIn {
    QString Name;
    QList<std::pair<TSettingId, QVariant>> Values; // over the defaults
};

// Metadata is left out of web pictures as a whole: that is what keeps the
// place a photo was taken (its GPS tags) off a web page.
const QList<TBuiltIn> &builtIns()
{
    // Built once, on first use. This order is the order in which BuiltInPresetNames, PresetNames
    // and UnknownPresetText list the built-ins.
    static const QList<TBuiltIn> presets{
        {QStringLiteral("web"),
         {{TSettingId::Format, QStringLiteral("JPG")},
          {TSettingId::ResizeWidth, true},
          {TSettingId::ResizeMode, QStringLiteral("longedge")},
          {TSettingId::LongEdge, 2048},
          {TSettingId::ShrinkOnly, true},
          {TSettingId::Quality, 82},
          {TSettingId::KeepMeta, false}}},
        {QStringLiteral("email"),
         {{TSettingId::Format, QStringLiteral("JPG")},
          {TSettingId::ResizeWidth, true},
          {TSettingId::ResizeMode, QStringLiteral("longedge")},
          {TSettingId::LongEdge, 1280},
          {TSettingId::ShrinkOnly, true},
          {TSettingId::Quality, 75}}},
        {QStringLiteral("thumbnails"),
         {{TSettingId::Format, QStringLiteral("PNG")},
          {TSettingId::ResizeWidth, true},
          {TSettingId::ResizeMode, QStringLiteral("fit")},
          {TSettingId::FitWidth, 256},
          {TSettingId::FitHeight, 256},
          {TSettingId::ShrinkOnly, true}}},
    };
    return presets;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The file of the saved preset name, whatever the case of its name; empty
// when there is none.
QString presetFile(const QString &name)
{
    // A name that CheckPresetName refuses, or a built-in's name, never resolves to a file, so a
    // hand-made web.ini is never read, saved over, renamed or deleted.
    if (CheckPresetName(name) != TPresetResult::Done || IsBuiltInPreset(name))
        return QString();
    // completeBaseName drops only the last suffix, so "a.b.ini" is the preset "a.b". Of two files
    // whose names differ only in case, the first one listed wins.
    const QFileInfoList files =
        QDir(PresetFolder()).entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files)
        if (sameName(file.completeBaseName(), name))
            return file.absoluteFilePath();
    return QString();
}

// Every preset row of from into to; the others of to are left as they are.
void copyPresetKeys(const TStoredSettings &from, TStoredSettings &to)
{
    // Rows without a key, or not marked InPreset, are skipped. That is what keeps settings such as
    // the output folder at to's values.
    for (const TOption &row : OptionTable())
        if (!row.Key.isEmpty() && row.InPreset)
            row.Apply(to, row.Value(from));
}

} // namespace

QStringList BuiltInPresetNames()
{
    QStringList names;
    for (const TBuiltIn &preset : builtIns())
        names << preset.Name;
    return names;
}

bool IsBuiltInPreset(const QString &name)
{
    return BuiltInPresetNames().contains(name.trimmed(), Qt::CaseInsensitive);
}

QString PresetFolder()
{
    return SettingsFolder() + QStringLiteral("presets/");
}

QStringList PresetNames()
{
    QStringList saved;
    const QFileInfoList files =
        QDir(PresetFolder()).entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files) {
        const QString name = file.completeBaseName();
        // A file a person made by hand under a built-in's name, or under a
        // name that could not be saved, is not offered.
        if (CheckPresetName(name) == TPresetResult::Done && !IsBuiltInPreset(name))
            saved << name;
    }
    std::sort(saved.begin(), saved.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return BuiltInPresetNames() + saved;
}

std::optional<TStoredSettings> ApplyPreset(const QString &name, const TStoredSettings &base)
{
    TStoredSettings result = base;
    for (const TBuiltIn &preset : builtIns()) {
        if (!sameName(preset.Name, name.trimmed()))
            continue;
        TStoredSettings fresh;
        for (const auto &[id, value] : preset.Values)
            OptionRow(id).Apply(fresh, value);
        // Every preset row is copied, not only the rows the built-in lists. If KeepMeta is a
        // preset row, applying email therefore resets it to its default even when base had it set.
        copyPresetKeys(fresh, result);
        return result;
    }
    const QString file = presetFile(name.trimmed());
    if (file.isEmpty())
        return std::nullopt;
    // The path is built from the file's own base name, so asking for "MINE" reads mine.ini in the
    // case it is stored with.
    ReadPresetKeys(QStringLiteral("presets/") + QFileInfo(file).completeBaseName(), kSection, result);
    return result;
}

TPresetResult CheckPresetName(const QString &name)
{
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    static const QStringList devices{QStringLiteral("con"), QStringLiteral("prn"), QStringLiteral("aux"),
                                     QStringLiteral("nul")};
    // Whitespace at either end is refused rather than trimmed, and so is a dot at either end.
    if (name.isEmpty() || name != name.trimmed() || name.size() > kMaxNameLength ||
        name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char('.')))
        return TPresetResult::BadName;
    // Control characters, DEL, the characters Windows file names cannot hold, and invisible format
    // characters (Unicode category Cf) each make the name BadName.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c) || c.category() == QChar::Other_Format)
            return TPresetResult::BadName;
    // Names Windows keeps for devices, with or without an extension.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toLower();
    static const QRegularExpression port(QStringLiteral("^(com|lpt)[0-9]$"));
    // The stem is the text before the first dot, lower-cased. "Con.backup" gives "con", which is
    // refused; "com1" matches the port pattern, while "com10" does not.
    if (devices.contains(stem) || port.match(stem).hasMatch())
        return TPresetResult::BadName;
    return TPresetResult::Done;
}

TPresetResult SavePreset(const QString &name, const TStoredSettings &settings)
{
    if (const TPresetResult check = CheckPresetName(name); check != TPresetResult::Done)
        return check;
    if (IsBuiltInPreset(name))
        return TPresetResult::BuiltIn;
    // An existing file of that name, in any case, is written over in place, so saving "Mine" over
    // mine.ini keeps the file name mine.ini.
    QString path = presetFile(name);
    if (path.isEmpty())
        path = PresetFolder() + name + QStringLiteral(".ini");
    // If the folder cannot be made, opening the file fails and WriteFailed is returned.
    QDir().mkpath(PresetFolder());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return TPresetResult::WriteFailed;
    const QByteArray text = PresetKeysText(kSection, settings);
    // Without a successful commit, QSaveFile leaves the earlier file, if any, as it was.
    if (file.write(text) != text.size() || !file.commit())
        return TPresetResult::WriteFailed;
    return TPresetResult::Done;
}

TPresetResult RenamePreset(const QString &from, const QString &to)
{
    // Built-in names are checked before the new name's form, so renaming to "web" reports BuiltIn.
    if (IsBuiltInPreset(from) || IsBuiltInPreset(to))
        return TPresetResult::BuiltIn;
    if (const TPresetResult check = CheckPresetName(to); check != TPresetResult::Done)
        return check;
    const QString source = presetFile(from);
    // from is neither trimmed nor checked here, so a name with spaces at its ends finds no file
    // and reports Missing.
    if (source.isEmpty())
        return TPresetResult::Missing;
    // Renaming "mine" to "MINE" finds mine.ini as both source and taken, so the rename goes on.
    const QString taken = presetFile(to);
    // Only the case of its own name may change.
    if (!taken.isEmpty() && taken != source)
        return TPresetResult::Exists;
    const QString target = PresetFolder() + to + QStringLiteral(".ini");
    if (target == source)
        return TPresetResult::Done;
    return QFile::rename(source, target) ? TPresetResult::Done : TPresetResult::WriteFailed;
}

TPresetResult DeletePreset(const QString &name)
{
    if (IsBuiltInPreset(name))
        return TPresetResult::BuiltIn;
    const QString path = presetFile(name);
    if (path.isEmpty())
        return TPresetResult::Missing;
    return QFile::remove(path) ? TPresetResult::Done : TPresetResult::WriteFailed;
}

QString UnknownPresetText(const QString &name)
{
    // PresetNames always starts with the three built-ins, so takeLast always has an item. With no
    // saved presets the text ends "(web, email or thumbnails)."
    QStringList names = PresetNames();
    const QString last = names.takeLast();
    return QStringLiteral("unknown preset '%1' (%2 or %3).").arg(name, names.join(QStringLiteral(", ")), last);
}
