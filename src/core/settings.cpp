/*
 * Keeps one table of option rows that drives the stored settings, the presets and the command line
 * alike. Each row names its file key, kind, range, default, write-back rule and command-line flag.
 * Its Apply and Value functions move a value into or out of TStoredSettings, and bound() builds
 * that pair for rows that map onto one ConversionOptions field. LoadSettings and ReadPresetKeys
 * read every keyed row through readKey and settled. OptionsFromCommandLine checks flag groups,
 * lays a preset down and then puts the given flags over it through applyFlag. OptionTable is built
 * once, on first use, and OptionRow finds a row in it by id.
 */
#include "settings.h"

#include "common.h"
#include "config.h"
#include "presets.h"

#include <QCommandLineParser>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

// The table's rows name only the fields they set; the others keep their
// defaults, which this warning would have spelt out in every row.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace
{

// A row whose value is the field Field of the conversion options.
template <auto Field> TOption bound(TOption row)
{
    using T = std::remove_cvref_t<decltype(std::declval<ConversionOptions>().*Field)>;
    // T is the field's type without const or reference, so value<T>() converts the stored or
    // parsed QVariant to exactly what the field holds: int for an Integer row, bool for a Boolean
    // one, QString for a Text one. The member pointer is a template argument, so neither lambda
    // captures anything.
    row.Apply = [](TStoredSettings &settings, const QVariant &value) { settings.Options.*Field = value.value<T>(); };
    row.Value = [](const TStoredSettings &settings) { return QVariant::fromValue(settings.Options.*Field); };
    return row;
}

// A whole number from min to max, or nothing.
std::optional<int> parseNumber(const QString &text, int min, int max)
{
    bool ok = false;
    // toInt after trimming fails on empty text, letters or a number too big for int, and each of
    // these gives nothing; parseNumber(" 7 ", 1, 10) gives 7, while parseNumber("12", 1, 10) gives
    // nothing.
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < min || number > max)
        return std::nullopt;
    return number;
}

// "a, b or c".
QString orList(QStringList words)
{
    // words must hold at least one word: {"a","b","c"} gives "a, b or c", {"a","b"} gives "a or
    // b", and a single word stands alone.
    const QString last = words.takeLast();
    return words.isEmpty() ? last : words.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The value of key as the file holds it, pulled into the key's type and range.
QVariant readKey(const TConfig &config, const TOption &key)
{
    // Every kind held as text in the file, Box and Shard included, is read as a string and Boolean
    // as a boolean; only Integer falls through to the range check below.
    switch (key.Kind) {
    case TOption::Text:
    case TOption::Choice:
    case TOption::Format:
    case TOption::Box:
    case TOption::Shard:
        return config.ReadString(key.Key, key.Default.toString());
    case TOption::Boolean:
        return config.ReadBoolean(key.Key, key.Default.toBool());
    case TOption::Integer:
        break;
    }
    const int value = config.ReadInteger(key.Key, key.Default.toInt());
    if (value >= key.Min && value <= key.Max)
        return value;
    // An Integer outside Min..Max either reads as the default, as with the save key where 3 reads
    // as 1, or is clamped, so a stored quality above its Max reads as that Max.
    if (key.OutsideIsDefault)
        return key.Default;
    return std::clamp(value, key.Min, key.Max);
}

void writeKey(const TOption &key, const QVariant &value)
{
    // Opens the settings file on each call and writes the value in its kind's own type; Text,
    // Choice, Format, Box and Shard rows are all written as strings.
    TConfig config(SettingsFileName());
    switch (key.Kind) {
    case TOption::Boolean:
        config.WriteBoolean(key.Key, value.toBool());
        break;
    case TOption::Integer:
        config.WriteInteger(key.Key, value.toInt());
        break;
    default:
        config.WriteString(key.Key, value.toString());
        break;
    }
}

bool writtenBack(const TOption &key, const QVariant &value)
{
    // Decides whether LoadSettings writes a settled value back; WhenChanged writes only a value
    // that differs from the row's default, so a key found at its default is not written.
    switch (key.WriteBack) {
    case TWriteBack::Never:
        return false;
    case TWriteBack::Always:
        return true;
    case TWriteBack::WhenChanged:
        return value != key.Default;
    }
    return false;
}

// A choice's word as the file or the command line gives it: any case; an
// unknown word reads as the default.
QVariant choiceWord(const TOption &row, const QString &text)
{
    // Gives the row's own spelling of the matching word, so " Skip " becomes "skip". No match
    // gives an invalid QVariant, which applyFlag turns into a usage error and settled turns into
    // the default.
    for (const QString &word : row.Words)
        if (text.trimmed().compare(word, Qt::CaseInsensitive) == 0)
            return word;
    return QVariant();
}

// The value loading settles on for a choice or a format: an unknown word
// reads as the row's default.
QVariant settled(const TOption &row, const QVariant &value)
{
    // A format that ParseOutputFormat does not know, or a choice outside Words, becomes the row's
    // default; every other kind passes unchanged, its range already held by readKey.
    if (row.Kind == TOption::Format && !ParseOutputFormat(value.toString()))
        return row.Default;
    if (row.Kind == TOption::Choice) {
        const QVariant word = choiceWord(row, value.toString());
        return word.isValid() ? word : row.Default;
    }
    return value;
}

} // namespace

QString ResizeModeName(TResizeMode mode)
{
    // Width breaks out of the switch, so it and any value outside the four enumerators end at the
    // "width" return below.
    switch (mode) {
    case TResizeMode::Width:
        break;
    case TResizeMode::LongEdge:
        return QStringLiteral("longedge");
    case TResizeMode::Fit:
        return QStringLiteral("fit");
    case TResizeMode::Percent:
        return QStringLiteral("percent");
    }
    return QStringLiteral("width");
}

std::optional<TResizeMode> ParseResizeMode(const QString &name)
{
    // Trims and compares case-insensitively with each mode's name, so " LongEdge" gives LongEdge
    // and an unknown name gives nothing.
    for (TResizeMode mode :
         {TResizeMode::Width, TResizeMode::LongEdge, TResizeMode::Fit, TResizeMode::Percent})
        if (name.trimmed().compare(ResizeModeName(mode), Qt::CaseInsensitive) == 0)
            return mode;
    return std::nullopt;
}

QString ExistingPolicyName(TExistingPolicy policy)
{
    // Rename breaks out of the switch, so it and any value outside the enumerators end at the
    // "rename" return below.
    switch (policy) {
    case TExistingPolicy::Rename:
        break;
    case TExistingPolicy::Skip:
        return QStringLiteral("skip");
    case TExistingPolicy::Overwrite:
        return QStringLiteral("overwrite");
    }
    return QStringLiteral("rename");
}

std::optional<TExistingPolicy> ParseExistingPolicy(const QString &text)
{
    // Compares exactly, without trimming or folding case. Every caller here passes a word already
    // settled by choiceWord or settled, so it is in this spelling.
    for (const TExistingPolicy policy :
         {TExistingPolicy::Rename, TExistingPolicy::Skip, TExistingPolicy::Overwrite}) {
        if (text == ExistingPolicyName(policy))
            return policy;
    }
    return std::nullopt;
}

QString SettingsFileName()
{
    // The name every TConfig of the stored settings is opened with, in ReadSetting, LoadSettings
    // and writeKey.
    return QStringLiteral("Zarvelo");
}

namespace
{

QList<TOption> resizeRows()
{
    using namespace FormatLimits;
    // Appended to the help of the width and long-edge flags to show their pixel range.
    const QString pixels = QStringLiteral(" (%1-%2).").arg(MinWidth).arg(MaxWidth);
    // The mode row has no flag. The command line sets the mode through the ResizeMode field of the
    // width, long-edge, fit and percent rows, which applyFlag applies.
    TOption mode{.Id = TSettingId::ResizeMode, .Key = QStringLiteral("resize_mode"), .Kind = TOption::Choice,
                 .Default = ResizeModeName(TResizeMode::Width),
                 .Words = {QStringLiteral("width"), QStringLiteral("longedge"), QStringLiteral("fit"),
                           QStringLiteral("percent")},
                 .Control = QStringLiteral("CmbResize")};
    // An unknown word falls back to Width, though LoadSettings and ReadPresetKeys hand over only a
    // word from Words or the default.
    mode.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.Options.ResizeMode = ParseResizeMode(value.toString()).value_or(TResizeMode::Width);
    };
    mode.Value = [](const TStoredSettings &settings) { return QVariant(ResizeModeName(settings.Options.ResizeMode)); };
    // The fit row has no key, so it is never read from or written to the file or a preset. Its WxH
    // value from ParseBox fills the two fit sizes that the fit_w and fit_h rows store.
    TOption fit{.Id = TSettingId::Fit, .Kind = TOption::Box, .Flag = QStringLiteral("fit"),
                .ValueName = QStringLiteral("WxH"),
                .Help = QStringLiteral("Resizes every output to the largest size inside a W x H box."),
                .Group = QStringLiteral("resize"), .ResizeMode = int(TResizeMode::Fit)};
    fit.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.Options.FitWidth = value.toSize().width();
        settings.Options.FitHeight = value.toSize().height();
    };
    // The width boxes read 0 when emptied, so the stored sizes may be 0 too.
    return {
        bound<&ConversionOptions::UseWidth>({.Id = TSettingId::ResizeWidth, .Key = QStringLiteral("resize_w"),
                                             .Kind = TOption::Boolean, .Max = 1, .Default = false,
                                             .WriteBack = TWriteBack::WhenChanged,
                                             .Control = QStringLiteral("ChkWidth")}),
        bound<&ConversionOptions::Width>(
            {.Id = TSettingId::Width, .Key = QStringLiteral("width"), .Kind = TOption::Integer, .Max = MaxWidth,
             .Default = DefaultWidth, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("width"),
             .ValueName = QStringLiteral("N"), .FlagMin = MinWidth, .FlagMax = MaxWidth,
             .Help = QStringLiteral("Resizes every output to N pixels wide") + pixels,
             .Group = QStringLiteral("resize"), .ResizeMode = int(TResizeMode::Width),
             .Control = QStringLiteral("EditWidth")}),
        mode,
        bound<&ConversionOptions::LongEdge>(
            {.Id = TSettingId::LongEdge, .Key = QStringLiteral("long_edge"), .Kind = TOption::Integer,
             .Max = MaxWidth, .Default = DefaultWidth, .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("long-edge"), .ValueName = QStringLiteral("N"), .FlagMin = MinWidth,
             .FlagMax = MaxWidth,
             .Help = QStringLiteral("Resizes every output so that its longer side is N pixels") + pixels,
             .Group = QStringLiteral("resize"), .ResizeMode = int(TResizeMode::LongEdge),
             .Control = QStringLiteral("EditLongEdge")}),
        bound<&ConversionOptions::FitWidth>({.Id = TSettingId::FitWidth, .Key = QStringLiteral("fit_w"),
                                             .Kind = TOption::Integer, .Max = MaxWidth, .Default = DefaultWidth,
                                             .WriteBack = TWriteBack::WhenChanged,
                                             .Control = QStringLiteral("EditFitWidth")}),
        bound<&ConversionOptions::FitHeight>({.Id = TSettingId::FitHeight, .Key = QStringLiteral("fit_h"),
                                              .Kind = TOption::Integer, .Max = MaxWidth, .Default = DefaultWidth,
                                              .WriteBack = TWriteBack::WhenChanged,
                                              .Control = QStringLiteral("EditFitHeight")}),
        fit,
        bound<&ConversionOptions::Percent>(
            {.Id = TSettingId::Percent, .Key = QStringLiteral("percent"), .Kind = TOption::Integer,
             .Min = MinPercent, .Max = MaxPercent, .Default = DefaultPercent, .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("percent"), .ValueName = QStringLiteral("P"), .FlagMin = MinPercent,
             .FlagMax = MaxPercent,
             .Help = QStringLiteral("Resizes every output to P percent of its size (%1-%2).")
                         .arg(MinPercent)
                         .arg(MaxPercent),
             .Group = QStringLiteral("resize"), .ResizeMode = int(TResizeMode::Percent),
             .Control = QStringLiteral("EditPercent")}),
        bound<&ConversionOptions::ShrinkOnly>(
            {.Id = TSettingId::ShrinkOnly, .Key = QStringLiteral("shrink_only"), .Kind = TOption::Boolean,
             .Max = 1, .Default = false, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("shrink-only"),
             .Help = QStringLiteral("With a resize, never enlarges: a smaller picture keeps its size."),
             .Control = QStringLiteral("ChkShrinkOnly")}),
    };
}

QList<TOption> outputRows()
{
    // The output folder defaults to a sub-folder of the folder GetSpecialFolder gives for
    // CSIDL_DESKTOP. Like save, it stays out of presets, so applying a preset never changes where
    // outputs go.
    TOption folder{.Id = TSettingId::SavePath, .Key = QStringLiteral("savepath"),
                   .Default = GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Zarvelo"), .InPreset = false};
    folder.Apply = [](TStoredSettings &settings, const QVariant &value) { settings.OutputFolder = value.toString(); };
    folder.Value = [](const TStoredSettings &settings) { return QVariant(settings.OutputFolder); };
    // The save key holds 1 for outputs next to their sources and 2 for the output folder.
    // OutsideIsDefault makes any other stored number read as 1, and WriteBack Always writes the
    // key back on every load.
    TOption save{.Id = TSettingId::Save, .Key = QStringLiteral("save"), .Kind = TOption::Integer, .Min = 1,
                 .Max = 2, .OutsideIsDefault = true, .Default = 1, .WriteBack = TWriteBack::Always,
                 .InPreset = false};
    save.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.IntoOutputFolder = value.toInt() == 2;
    };
    save.Value = [](const TStoredSettings &settings) { return QVariant(settings.IntoOutputFolder ? 2 : 1); };
    // The format row stores a caption. Apply keeps a pointer to the OutputFormat entry and needs a
    // word ParseOutputFormat accepts, which LoadSettings, settled and applyFlag each check first;
    // Value gives the caption back in its own spelling.
    TOption format{.Id = TSettingId::Format, .Key = QStringLiteral("format"), .Kind = TOption::Format,
                   .Default = DefaultOutputFormat().Caption, .WriteBack = TWriteBack::Always,
                   .Flag = QStringLiteral("convert"), .ValueName = QStringLiteral("FORMAT"),
                   .Help = QStringLiteral("Output format: %1 (any case).").arg(FormatCaptionsText())};
    format.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.Options.SaveFormat = &OutputFormat(value.toString());
    };
    format.Value = [](const TStoredSettings &settings) { return QVariant(settings.Options.SaveFormat->Caption); };
    // --out has no key and no Apply, so applyFlag changes no setting for it;
    // OptionsFromCommandLine only checks that it is there beside --keep-tree.
    TOption out{.Id = TSettingId::Out, .Flag = QStringLiteral("out"), .ValueName = QStringLiteral("DIR"),
                .Help = QStringLiteral("Writes the outputs into DIR (made when missing).")};
    return {folder, save, format, out};
}

QList<TOption> jobRows()
{
    using namespace FormatLimits;
    // The existing policy is both stored and given as --existing; its help text is what the
    // command line prints for that flag.
    TOption existing{.Id = TSettingId::Existing, .Key = QStringLiteral("existing"), .Kind = TOption::Choice,
                     .Default = ExistingPolicyName(TExistingPolicy::Rename),
                     .Words = {QStringLiteral("rename"), QStringLiteral("skip"), QStringLiteral("overwrite")},
                     .Flag = QStringLiteral("existing"), .ValueName = QStringLiteral("WHAT"),
                     .Help = QStringLiteral("When an output's name is taken: rename (default; \" (1)\" before "
                                            "the extension), skip (leaves the source alone) or overwrite "
                                            "(replaces an earlier output; never a source, never a file of "
                                            "this run)."),
                     .Control = QStringLiteral("CmbExisting")};
    existing.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.Options.Existing = ParseExistingPolicy(value.toString()).value_or(TExistingPolicy::Rename);
    };
    existing.Value = [](const TStoredSettings &settings) {
        return QVariant(ExistingPolicyName(settings.Options.Existing));
    };
    // --strip-metadata has no key of its own: it sets KeepMetadata false. It shares the metadata
    // group with --keep-metadata, so groupProblem refuses the two together.
    TOption strip{.Id = TSettingId::StripMeta, .Kind = TOption::Boolean, .Flag = QStringLiteral("strip-metadata"),
                  .Help = QStringLiteral("Leaves all metadata out of the outputs."),
                  .Group = QStringLiteral("metadata")};
    strip.Apply = [](TStoredSettings &settings, const QVariant &value) {
        settings.Options.KeepMetadata = !value.toBool();
    };
    // Workers are stored up to MaxWindowWorkers but given up to MaxCommandLineWorkers, because the
    // file is checked by Max and the flag by FlagMax. The timeout row's Min INT_MIN and Max
    // INT_MAX mean readKey never changes a stored value; that row has no flag and stays out of
    // presets.
    return {
        bound<&ConversionOptions::Quality>(
            {.Id = TSettingId::Quality, .Key = QStringLiteral("quality"), .Kind = TOption::Integer,
             .Min = MinQuality, .Max = MaxQuality, .Default = DefaultQuality, .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("quality"), .ValueName = QStringLiteral("Q"), .FlagMin = MinQuality,
             .FlagMax = MaxQuality,
             .Help = QStringLiteral("Quality of lossy outputs, %1-%2 (default %3).")
                         .arg(MinQuality)
                         .arg(MaxQuality)
                         .arg(DefaultQuality),
             .Control = QStringLiteral("EditQuality")}),
        bound<&ConversionOptions::Workers>(
            {.Id = TSettingId::Workers, .Key = QStringLiteral("workers"), .Kind = TOption::Integer,
             .Max = MaxWindowWorkers, .Default = 0, .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("workers"), .ValueName = QStringLiteral("N"),
             .FlagMax = MaxCommandLineWorkers,
             .Help = QStringLiteral("Converts N files at once (default 0: one per core)."),
             .Control = QStringLiteral("EditWorkers"), .InPreset = false}),
        bound<&ConversionOptions::KeepTree>(
            {.Id = TSettingId::KeepTree, .Key = QStringLiteral("keeptree"), .Kind = TOption::Boolean, .Max = 1,
             .Default = false, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("keep-tree"),
             .Help = QStringLiteral("With --out, keeps each given folder and its sub-folders below DIR."),
             .Control = QStringLiteral("ChkKeepTree")}),
        bound<&ConversionOptions::KeepMetadata>(
            {.Id = TSettingId::KeepMeta, .Key = QStringLiteral("keepmeta"), .Kind = TOption::Boolean, .Max = 1,
             .Default = true, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("keep-metadata"),
             .Help = QStringLiteral("Carries EXIF and other metadata over (default)."),
             .Group = QStringLiteral("metadata"), .Control = QStringLiteral("ChkKeepMeta")}),
        strip,
        bound<&ConversionOptions::KeepDates>(
            {.Id = TSettingId::KeepDates, .Key = QStringLiteral("keepdates"), .Kind = TOption::Boolean, .Max = 1,
             .Default = false, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("keep-dates"),
             .Help = QStringLiteral("Gives each output its source's modification time."),
             .Control = QStringLiteral("ChkKeepDates")}),
        existing,
        bound<&ConversionOptions::KeepSmaller>(
            {.Id = TSettingId::KeepSmaller, .Key = QStringLiteral("keep_smaller"), .Kind = TOption::Boolean,
             .Max = 1, .Default = false, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("keep-smaller"),
             .Help = QStringLiteral("Without a resize, keeps a source already in the output format as it is "
                                    "when the new file would be larger (its bytes are copied)."),
             .Control = QStringLiteral("ChkKeepSmaller")}),
        bound<&ConversionOptions::NameTemplate>(
            {.Id = TSettingId::NameTemplate, .Key = QStringLiteral("name_template"), .Kind = TOption::Text,
             .Default = QStringLiteral("{name}"), .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("name"), .ValueName = QStringLiteral("TEMPLATE"),
             .Help = QStringLiteral("Names each output by TEMPLATE (default {name}): {name} {ext} {n} {n:3} "
                                    "{w} {h} {date} {date:yyyy-MM-dd} {taken} {folder} {page}; a / makes "
                                    "sub-folders below the output folder."),
             .Control = QStringLiteral("EditName")}),
        bound<&ConversionOptions::TimeoutSeconds>({.Id = TSettingId::ToolTimeout,
                                                   .Key = QStringLiteral("tooltimeout"),
                                                   .Kind = TOption::Integer, .Min = INT_MIN, .Max = INT_MAX,
                                                   .Default = 0, .InPreset = false}),
    };
}

// The target file size and the density.
QList<TOption> sizeRows()
{
    using namespace FormatLimits;
    // --max-size is read by ParseKilobytes in applyFlag rather than checked against FlagMin and
    // FlagMax, so it takes 500K or 2M. The stored key holds plain kilobytes, with 0 as its
    // default.
    return {
        bound<&ConversionOptions::MaxSizeKB>(
            {.Id = TSettingId::MaxSize, .Key = QStringLiteral("max_size"), .Kind = TOption::Integer,
             .Max = MaxTargetKB, .Default = 0, .WriteBack = TWriteBack::WhenChanged,
             .Flag = QStringLiteral("max-size"), .ValueName = QStringLiteral("SIZE"), .FlagMin = 1,
             .FlagMax = MaxTargetKB,
             .Help = QStringLiteral("JPG, WEBP, AVIF: the highest quality up to --quality whose output is at "
                                    "most SIZE (500K, 2M; K = 1000 bytes); a file that does not fit even "
                                    "at quality %1 fails.")
                         .arg(MinQuality),
             .Control = QStringLiteral("EditMaxSize")}),
        bound<&ConversionOptions::Dpi>(
            {.Id = TSettingId::Dpi, .Key = QStringLiteral("dpi"), .Kind = TOption::Integer, .Max = MaxDpi,
             .Default = 0, .WriteBack = TWriteBack::WhenChanged, .Flag = QStringLiteral("dpi"),
             .ValueName = QStringLiteral("N"), .FlagMin = 1, .FlagMax = MaxDpi,
             .Help = QStringLiteral("Sets the outputs' density to N dots per inch, pixels unchanged; PDF "
                                    "pages are rendered at N dpi and keep their printed size."),
             .Control = QStringLiteral("EditDpi")}),
    };
}

QList<TOption> reportRows()
{
    // These rows have neither key nor Apply, so they only shape the command line; --shard goes
    // into the TShard that applyFlag is given, not into the settings.
    return {
        {.Id = TSettingId::Json, .Kind = TOption::Boolean, .Flag = QStringLiteral("json"),
         .Help = QStringLiteral("Prints one JSON object per line for each source (source, outputs, "
                                "status, reason, pages) and a final summary object.")},
        {.Id = TSettingId::Shard, .Kind = TOption::Shard, .Flag = QStringLiteral("shard"),
         .ValueName = QStringLiteral("K/N"),
         .Help = QStringLiteral("Converts only part K of N of the sources (1 <= K <= N); N runs with the "
                                "same arguments and K = 1..N together convert each source once.")},
        {.Id = TSettingId::Verbose, .Kind = TOption::Boolean, .Flag = QStringLiteral("verbose"),
         .Help = QStringLiteral("Prints below a failed file what the tools printed, and a line for "
                                "each file left alone as the output of another source.")},
        {.Id = TSettingId::Preset, .Flag = QStringLiteral("preset"), .ValueName = QStringLiteral("NAME"),
         .Help = QStringLiteral("Starts from the saved options NAME (web, email, thumbnails or one saved "
                                "in the window); every other option given wins over it. Stands for "
                                "--convert when that is not given.")},
        {.Id = TSettingId::Watch, .Kind = TOption::Boolean, .Flag = QStringLiteral("watch"),
         .Help = QStringLiteral("After converting, keeps watching the given folders and converts each "
                                "new or changed image once it has stopped growing, until Ctrl+C. "
                                "Outputs that exist are skipped unless --existing says otherwise.")},
    };
}

// A command line's value for row into settings; the usage error, or empty.
QString applyFlag(const TOption &row, const QString &text, TStoredSettings &settings, TShard &shard)
{
    const QString flag = QStringLiteral("--") + row.Flag;
    // value is filled per kind and handed to Apply below. Any case that cannot read its text
    // returns the usage error at once, so Apply never sees a value that failed its check.
    QVariant value;
    switch (row.Kind) {
    case TOption::Text:
        value = text;
        break;
    case TOption::Boolean:
        // A Boolean flag takes no value, so being given means true.
        value = true;
        break;
    case TOption::Integer:
        // Only --max-size takes units. Every other number is held to FlagMin..FlagMax, and the
        // percent row drops a '%' first, so --percent 50% gives 50.
        if (row.Id == TSettingId::MaxSize) {
            if (const std::optional<int> kilobytes = ParseKilobytes(text))
                value = *kilobytes;
            else
                return QStringLiteral("%1 needs a size such as 500K or 2M (at most %2M).")
                    .arg(flag)
                    .arg(FormatLimits::MaxTargetKB / 1000);
        } else if (const std::optional<int> number = parseNumber(
                row.ResizeMode == int(TResizeMode::Percent) ? QString(text).remove(QLatin1Char('%')) : text,
                row.FlagMin, row.FlagMax))
            value = *number;
        else
            return QStringLiteral("%1 needs a number from %2 to %3.").arg(flag).arg(row.FlagMin).arg(row.FlagMax);
        break;
    case TOption::Choice:
        value = choiceWord(row, text);
        if (!value.isValid())
            return QStringLiteral("%1 needs %2.").arg(flag, orList(row.Words));
        break;
    case TOption::Format:
        if (!ParseOutputFormat(text))
            return QStringLiteral("unknown format '%1' (%2).").arg(text, FormatCaptionsText());
        value = text;
        break;
    case TOption::Box:
        if (const std::optional<QSize> box = ParseBox(text))
            value = *box;
        else
            return QStringLiteral("%1 needs WxH, each from %2 to %3 (for example 800x600).")
                .arg(flag)
                .arg(FormatLimits::MinWidth)
                .arg(FormatLimits::MaxWidth);
        break;
    case TOption::Shard:
        // A valid K/N goes into shard and returns before Apply and the resize step, since the
        // shard row sets nothing in settings.
        if (const std::optional<TShard> part = ParseShard(text)) {
            shard = *part;
            return QString();
        }
        return QStringLiteral("%1 needs K/N with 1 <= K <= N <= %2 (for example 2/3).").arg(flag).arg(MaxShards);
    }
    if (row.Apply)
        row.Apply(settings, value);
    // A flag whose row carries a resize mode switches resizing on and selects that mode; --fit
    // 800x600 sets UseWidth, mode Fit and both fit sizes.
    if (row.ResizeMode >= 0) {
        settings.Options.UseWidth = true;
        settings.Options.ResizeMode = TResizeMode(row.ResizeMode);
    }
    return QString();
}

// Options of one group given together; the usage error, or empty.
QString groupProblem(const QCommandLineParser &parser)
{
    // Gathers the given flags of each group in table order. QMap visits the groups sorted by name,
    // and only the first group with two or more flags is reported, as in "--width and --fit
    // exclude each other: choose one."
    QMap<QString, QStringList> given;
    for (const TOption &row : OptionTable())
        if (!row.Group.isEmpty() && parser.isSet(row.Flag))
            given[row.Group] << QStringLiteral("--") + row.Flag;
    for (const QStringList &flags : std::as_const(given))
        if (flags.size() > 1)
            return flags.join(QStringLiteral(" and ")) + QStringLiteral(" exclude each other: choose one.");
    return QString();
}

} // namespace

const QList<TOption> &OptionTable()
{
    // Built on the first call, in this order. CommandLineOptions, groupProblem and the flag loop
    // of OptionsFromCommandLine all walk the rows in this order.
    static const QList<TOption> table = outputRows() + resizeRows() + jobRows() + sizeRows() + reportRows();
    return table;
}

const TOption &OptionRow(TSettingId id)
{
    // Searches row by row. An id without a row reaches Q_UNREACHABLE, so every TSettingId asked
    // for must have a row in the table.
    for (const TOption &row : OptionTable()) {
        if (row.Id == id)
            return row;
    }
    Q_UNREACHABLE();
}

QVariant ReadSetting(TSettingId id)
{
    // Reads one key afresh with readKey's range rule but without settled, so a choice or format
    // comes back as the file spells it.
    return readKey(TConfig(SettingsFileName()), OptionRow(id));
}

void SaveSetting(TSettingId id, const QVariant &value)
{
    // Writes the value as given, whatever the row's WriteBack rule says.
    writeKey(OptionRow(id), value);
}

TStoredSettings LoadSettings()
{
    TStoredSettings settings;
    for (const TOption &row : OptionTable()) {
        // Rows without a key belong to the command line only and are skipped. Each keyed row is
        // read, settled, applied and then read back.
        if (row.Key.isEmpty())
            continue;
        QVariant value = readKey(TConfig(SettingsFileName()), row);
        // An unknown stored format is noted: Note keeps the word found and the default used in its
        // place, and the default goes on to Apply.
        if (row.Kind == TOption::Format && !ParseOutputFormat(value.toString())) {
            settings.Note = Reason(TReasonKind::UnknownFormat);
            settings.Note.Detail = value.toString();
            settings.Note.Limit = row.Default.toString();
            value = row.Default;
        }
        row.Apply(settings, settled(row, value));
        // The value settled on, in its own spelling ("JPG" for "jpeg").
        value = row.Value(settings);
        // Value is read after Apply, so what the WriteBack rule may write is the clamped number,
        // or the default that replaced an unknown word, rather than the raw text found.
        if (writtenBack(row, value))
            writeKey(row, value);
    }
    return settings;
}

void ReadPresetKeys(const QString &configName, const QString &section, TStoredSettings &settings)
{
    // Applies only keyed rows marked InPreset, so the output folder, save mode, workers and
    // timeout in settings stay as they were. An unknown word settles to the default without
    // setting a Note.
    const TConfig config(configName, section);
    for (const TOption &row : OptionTable())
        if (!row.Key.isEmpty() && row.InPreset)
            row.Apply(settings, settled(row, readKey(config, row)));
}

QByteArray PresetKeysText(const QString &section, const TStoredSettings &settings)
{
    // Builds the section row by row from empty text, with booleans as 0 or 1 and other values as
    // text. When IniWriteValue gives nothing, text stays as it was and that key is left out.
    QByteArray text;
    for (const TOption &row : OptionTable()) {
        if (row.Key.isEmpty() || !row.InPreset)
            continue;
        const QVariant value = row.Value(settings);
        const QString stored = row.Kind == TOption::Boolean ? QString::number(int(value.toBool())) : value.toString();
        text = IniWriteValue(text, section, row.Key, stored).value_or(text);
    }
    return text;
}

QString FormatCaptionsText()
{
    // The output format captions joined as "a, b or c", for help and error texts.
    return orList(OutputFormatCaptions());
}

QList<QCommandLineOption> CommandLineOptions()
{
    // Every row with a flag becomes an option; a row with an empty ValueName becomes a switch that
    // takes no value.
    QList<QCommandLineOption> options;
    for (const TOption &row : OptionTable())
        if (!row.Flag.isEmpty())
            options << QCommandLineOption(row.Flag, row.Help, row.ValueName);
    return options;
}

TCommandLineOptions OptionsFromCommandLine(const QCommandLineParser &parser)
{
    TCommandLineOptions result;
    const bool preset = parser.isSet(QStringLiteral("preset"));
    // Without --convert a run has no output format, unless --preset supplies one.
    if (!parser.isSet(QStringLiteral("convert")) && !preset) {
        result.Error = QStringLiteral("--convert FORMAT is missing.");
        return result;
    }
    // A group clash is kept in Error and returned on the loop's first pass below. An unknown
    // preset returns its own error before that.
    result.Error = groupProblem(parser);
    TStoredSettings settings;
    // The preset first: every option given beside it wins.
    if (preset) {
        // ApplyPreset starts from default settings. An unknown name ends the call with only that
        // error, and every other field is left at its default.
        const QString name = parser.value(QStringLiteral("preset"));
        if (const std::optional<TStoredSettings> chosen = ApplyPreset(name, settings))
            settings = *chosen;
        else
            return {.Error = UnknownPresetText(name)};
    }
    // Error is checked before each row, so only the first bad flag is reported and no later row is
    // applied.
    for (const TOption &row : OptionTable()) {
        if (!result.Error.isEmpty())
            return result;
        if (!row.Flag.isEmpty() && parser.isSet(row.Flag))
            result.Error = applyFlag(row, parser.value(row.Flag), settings, result.Shard);
    }
    if (!result.Error.isEmpty())
        return result;
    // Both checks see the final settings, so a preset that resizes satisfies --shrink-only without
    // a resize flag.
    if (parser.isSet(QStringLiteral("keep-tree")) && !parser.isSet(QStringLiteral("out")))
        result.Error = QStringLiteral("--keep-tree needs --out.");
    else if (settings.Options.ShrinkOnly && !settings.Options.UseWidth)
        result.Error = QStringLiteral("--shrink-only needs --width, --long-edge, --fit or --percent.");
    // Options and Watch are filled even when one of the two checks above set Error.
    result.Options = settings.Options;
    result.Watch = parser.isSet(QStringLiteral("watch"));
    return result;
}

std::optional<QSize> ParseBox(const QString &text)
{
    // Takes x, X, * or the multiplication sign between two runs of digits, with spaces allowed
    // around them. Each side must lie in MinWidth..MaxWidth, so "800 x 600" gives 800 by 600, and
    // a side too long for int fails in parseNumber.
    static const QRegularExpression box(QStringLiteral("^\\s*(\\d+)\\s*[xX*\u00D7]\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = box.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const std::optional<int> width =
        parseNumber(match.captured(1), FormatLimits::MinWidth, FormatLimits::MaxWidth);
    const std::optional<int> height =
        parseNumber(match.captured(2), FormatLimits::MinWidth, FormatLimits::MaxWidth);
    if (!width || !height)
        return std::nullopt;
    return QSize(*width, *height);
}

std::optional<int> ParseKilobytes(const QString &text)
{
    // The number is in kilobytes unless an M follows, and K or M may carry a B. So "500K" gives
    // 500, "2M" gives 2000, "1.5MB" gives 1500, and "0.5" gives nothing because it is under 1. A
    // fraction left after scaling is cut off, so "1.9" gives 1.
    static const QRegularExpression size(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(?:([kKmM])[bB]?)?\\s*$"));
    const QRegularExpressionMatch match = size.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double number = match.captured(1).toDouble();
    const double kilobytes =
        match.captured(2).compare(QLatin1String("m"), Qt::CaseInsensitive) == 0 ? number * 1000 : number;
    if (!(kilobytes >= 1 && kilobytes <= FormatLimits::MaxTargetKB))
        return std::nullopt;
    return int(kilobytes);
}

std::optional<TShard> ParseShard(const QString &text)
{
    // "2/3" gives part 2 of 3. The count is read first so that it can bound the part: "4/3" and
    // "0/3" give nothing, and so does "1/2/3", which splits into three pieces.
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<int> count = parseNumber(parts[1], 1, MaxShards);
    if (!count)
        return std::nullopt;
    const std::optional<int> index = parseNumber(parts[0], 1, *count);
    if (!index)
        return std::nullopt;
    return TShard{*index, *count};
}
