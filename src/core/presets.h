#pragma once

#include "settings.h"

#include <QString>
#include <QStringList>

#include <optional>

// Named sets of options. Three come with the program and can be neither
// replaced, renamed nor deleted: web, email and thumbnails. The others are
// INI files in the folder "presets" of the settings folder, one per preset
// (NAME.ini, section [Preset]), holding the same keys as the settings file
// (the option table's rows marked InPreset), so that they can be read and
// edited by hand. Names compare without regard to case.

// "web", "email", "thumbnails".
QStringList BuiltInPresetNames();
bool IsBuiltInPreset(const QString &name);

// The built-ins, then the saved presets in name order (case ignored).
QStringList PresetNames();

// The folder the saved presets are in (ending in '/').
QString PresetFolder();

// The preset's keys over base (the keys a preset does not hold, such as the
// output folder and the workers, keep base's values); a key missing from a
// saved preset reads as its default. Nothing when no preset has that name.
std::optional<TStoredSettings> ApplyPreset(const QString &name, const TStoredSettings &base);

enum class TPresetResult {
    Done,
    BadName,     // empty, too long, or a character a file name cannot hold
    BuiltIn,     // the name of a built-in preset
    Exists,      // another saved preset has that name
    Missing,     // no saved preset has that name
    WriteFailed, // the folder or the file could not be written
};

// Whether name can name a saved preset (BadName, else Done); the built-ins'
// names and those taken are checked by the calls below.
TPresetResult CheckPresetName(const QString &name);
// Stores the preset keys of settings as name; an earlier saved preset of
// that name is replaced (the file is replaced at once, never half written).
TPresetResult SavePreset(const QString &name, const TStoredSettings &settings);
TPresetResult RenamePreset(const QString &from, const QString &to);
TPresetResult DeletePreset(const QString &name);

// "unknown preset 'x' (web, email, thumbnails or mine)": the command line's
// usage error.
QString UnknownPresetText(const QString &name);
