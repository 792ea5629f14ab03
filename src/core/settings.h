#pragma once

#include "formats.h"
#include "reasons.h"

#include <QCommandLineOption>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

class QCommandLineParser;


// What happens when an output's name is taken by an earlier file: the new
// output gets the next free " (n)" name, the source is left alone (nothing
// is written), or the earlier output is replaced. A source of the job, a
// folder, a link and a file the job itself wrote are never replaced.
enum class TExistingPolicy { Rename, Skip, Overwrite };

// "rename", "skip", "overwrite": the words of the settings file and the
// command line.
QString ExistingPolicyName(TExistingPolicy policy);
// The policy of a word (exact, lower case); nothing for any other text.
std::optional<TExistingPolicy> ParseExistingPolicy(const QString &text);

// What the user chose for a conversion: one plain value, read from the
// settings file or built from the command line. A job takes one copy when it
// starts; nothing in it changes while the job runs.
// How a resized output's size is chosen from the picture's own size.
enum class TResizeMode {
    Width,    // Width pixels wide, height in proportion
    LongEdge, // the longer side LongEdge pixels
    Fit,      // as large as fits inside FitWidth x FitHeight
    Percent,  // Percent of the picture's own size
};

// The settings value of a mode ("width", "longedge", "fit", "percent"), and
// back; nothing for any other text.
QString ResizeModeName(TResizeMode mode);
std::optional<TResizeMode> ParseResizeMode(const QString &name);

struct ConversionOptions {
    const TOutputFormat *SaveFormat = &DefaultOutputFormat(); // an entry of the format table, never null
    QString SavePath;          // output folder ending in '/', or empty: next to each source
    bool UseWidth = false;     // resize every output, as ResizeMode says
    int Width = FormatLimits::DefaultWidth;     // pixels (at least 1)
    TResizeMode ResizeMode = TResizeMode::Width;
    int LongEdge = FormatLimits::DefaultWidth;  // pixels
    int FitWidth = FormatLimits::DefaultWidth;  // pixels
    int FitHeight = FormatLimits::DefaultWidth; // pixels
    int Percent = FormatLimits::DefaultPercent;
    bool ShrinkOnly = false;                    // a resize never makes a picture larger than its own size
    int Quality = FormatLimits::DefaultQuality; // encoder quality
    bool KeepMetadata = true;  // carry EXIF data into the output; off: strip metadata on every route
    bool KeepTree = false;     // outputs keep the folder structure below a walked folder
    int Workers = 0;           // conversions at once; 0: one per core
    int TimeoutSeconds = 0;    // base time-out of one tool run (scaled by input size); 0: the default
    bool KeepDates = false;    // each output gets its source's modification time
    bool KeepSmaller = false;  // a source already in the output format keeps its own bytes when the new file would be larger
    int MaxSizeKB = 0;         // JPG, WEBP, AVIF: the highest quality up to Quality whose output is at most
                               // this many KB (of 1000 bytes); 0: Quality as it is
    int Dpi = 0;               // the outputs' density in dots per inch, pixels unchanged; 0: the picture's own
    TExistingPolicy Existing = TExistingPolicy::Rename; // an output name taken by an earlier file
    QString NameTemplate = QStringLiteral("{name}"); // the outputs' names below the output folder (empty: the default)
};

// The options that have a name of their own in the option table: a key of
// the settings file (section "Config" of SettingsFileName), a command-line
// option, or both.
enum class TSettingId {
    SavePath,
    ResizeWidth,
    Width,
    Quality,
    Workers,
    KeepMeta,
    KeepTree,
    Save,
    Format,
    ToolTimeout,
    KeepDates,
    ResizeMode,
    LongEdge,
    FitWidth,
    FitHeight,
    Percent,
    ShrinkOnly,
    Existing,
    KeepSmaller,
    MaxSize,
    Dpi,
    NameTemplate,
    // Command line only.
    Fit,
    StripMeta,
    Out,
    Json,
    Shard,
    Verbose,
    Preset,
    Watch,
};

// What loading the file writes straight back for a key.
enum class TWriteBack {
    Never,
    Always,      // the value settled on is stored every time
    WhenChanged, // stored when it differs from the key's default
};

struct TStoredSettings;

// One option, declared once: the settings file, the command line, its help
// and the settings card all read this row.
struct TOption {
    enum Type {
        Text,    // any text
        Boolean, // 0/1 in the file; a switch on the command line
        Integer, // Min..Max in the file, FlagMin..FlagMax on the command line
        Choice,  // one of Words
        Format,  // an output format, any spelling ParseOutputFormat takes
        Box,     // "WxH" (command line only)
        Shard,   // "K/N" (command line only)
    };
    TSettingId Id;
    QString Key; // settings-file key; empty: command line only
    Type Kind = Text;
    int Min = 0;
    int Max = 0;
    bool OutsideIsDefault = false; // a number outside Min..Max reads as Default, not pulled in
    QVariant Default;
    TWriteBack WriteBack = TWriteBack::Never;
    QStringList Words; // Choice: the words, in the order of the enum they stand for
    QString Flag;      // command-line name ("width" for --width); empty: not on the command line
    QString ValueName; // the value's name in --help ("N"); empty: a switch
    int FlagMin = 0;   // Integer: the command line's range
    int FlagMax = 0;
    QString Help;      // the --help line
    QString Group;     // command-line options of one group exclude each other
    int ResizeMode = -1; // a resize option: giving it turns resizing on in this TResizeMode
    QString Control;   // object name of the settings card's control; empty: none (or laid out by hand)
    bool InPreset = true; // a settings key a preset holds (not where outputs go, nor this machine's limits)
    // Puts a value of the row's type into settings, and reads it back.
    // Command-line-only rows without a place in the settings have neither.
    void (*Apply)(TStoredSettings &settings, const QVariant &value) = nullptr;
    QVariant (*Value)(const TStoredSettings &settings) = nullptr;
};

// Every option, in the order loading reads the keys and writes some back.
const QList<TOption> &OptionTable();
const TOption &OptionRow(TSettingId id);

// The settings file's name (without ".ini").
QString SettingsFileName();

// The upper bound of the window's workers box; the command line takes more.
constexpr int MaxWindowWorkers = 64;
constexpr int MaxCommandLineWorkers = 256;

// Everything the settings file holds, as the window shows it.
struct TStoredSettings {
    ConversionOptions Options;     // SavePath left empty: that is decided when a job starts
    QString OutputFolder;          // the chosen output folder (no trailing separator)
    bool IntoOutputFolder = false; // the outputs go to OutputFolder, not next to their sources
    TReason Note;                  // what loading changed that the person should know (UnknownFormat)
};

// One key read from the file, pulled into its type and range.
QVariant ReadSetting(TSettingId id);
// Stores one key at once (one write to the file).
void SaveSetting(TSettingId id, const QVariant &value);

// Reads every key; the keys whose rule says so are written straight back,
// one write each, in table order (a first start stores "save" and "format").
// A format name that is none of the table's reads as the default, which is
// written back, so that the note about it comes once.
TStoredSettings LoadSettings();

// The preset keys (rows with InPreset) of the INI file configName (a TConfig
// name), section section, read into settings the way LoadSettings reads them;
// a key the file lacks reads as its default. Nothing is written back.
void ReadPresetKeys(const QString &configName, const QString &section, TStoredSettings &settings);
// The preset keys of settings as the text of an INI file with one section.
QByteArray PresetKeysText(const QString &section, const TStoredSettings &settings);

// One part of a batch split over several runs: Index of Count, from 1.
struct TShard {
    int Index = 1;
    int Count = 1;
    bool operator==(const TShard &) const = default;
};

// The options of a `--convert` command line, read by the option table's
// command-line rows, or the usage error that stops it. The output folder
// ("out") is left to the session, which checks and makes it.
struct TCommandLineOptions {
    ConversionOptions Options;
    TShard Shard;
    bool Watch = false; // --watch: the given folders are watched after the first run
    QString Error; // empty when the options are usable
};
TCommandLineOptions OptionsFromCommandLine(const QCommandLineParser &parser);

// The option table's command-line rows as the parser's options, in table
// order (without --help and --version).
QList<QCommandLineOption> CommandLineOptions();

// The most parts a batch can be split into.
constexpr int MaxShards = 100000;
// "WxH" (or "W*H", "W×H") as two sizes from MinWidth to MaxWidth; nothing
// when it is not.
std::optional<QSize> ParseBox(const QString &text);

// "K/N" as a shard; nothing when it is not one.
std::optional<TShard> ParseShard(const QString &text);

// "500K", "2M", "1.5MB", "800" (KB): a size in KB of 1000 bytes, from 1 to
// FormatLimits::MaxTargetKB; nothing when it is not one.
std::optional<int> ParseKilobytes(const QString &text);

// "JPG, PNG, GIF, WEBP or TIFF": the format table's captions for messages.
QString FormatCaptionsText();
