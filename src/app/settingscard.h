#pragma once

#include "presets.h"
#include "settings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QStackedWidget;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;

// The folder itself when it exists, else its nearest existing parent; the
// home folder when none exists (a missing drive) or path is not absolute.
QString NearestExistingFolder(const QString &path);

// Shows the folder picker (directory mode, title Translate("폴더 선택"),
// accept button Translate("선택")) starting at NearestExistingFolder(path). On confirmation path
// becomes the chosen folder (no trailing separator) and the result is true;
// on cancel path is unchanged and the result is false.
bool SelectFolder(QString &path, QWidget *parent = nullptr);

// The settings card (PnlSetting): output folder, format, width, quality and
// the job options, with the program's version below. Every change the user
// makes is stored at once, one key per write (SaveSetting); showing loaded
// settings stores nothing.
class TSettingsCard : public QWidget
{
    Q_OBJECT
  public:
    explicit TSettingsCard(QWidget *parent = nullptr);

    // Sets every control from loaded settings; nothing is stored. The
    // controls named in the option table are shown and read through it.
    void Show(const TStoredSettings &settings);
    // Checks the format's radio button; nothing is stored, no signal.
    void ShowFormat(const TOutputFormat &format);
    // The file whose output name the name field's example shows (the first
    // listed file); empty: a made-up photo.
    void SetExampleSource(const QString &path);
    void SetVersionText(const QString &text);
    // Translates the texts TranslateComponent does not reach (the workers
    // box's "자동").
    void TranslateExtras();

    // The controls' values: resize, quality, metadata, tree, dates, workers,
    // what happens to an output that exists. The
    // format and the output folder are left at their defaults.
    ConversionOptions Options() const;
    QString OutputFolder() const { return FOutputFolder; }
    bool IntoOutputFolder() const;
    // A folder confirmed in the folder picker: stored as the output folder,
    // shown, and its radio button checked (which stores save=2).
    void UseChosenFolder(const QString &folder);

    // The card's settings as a preset holds them: its options with the
    // checked format.
    TStoredSettings PresetSettings() const;
    // Shows the presets there are in CmbPreset, name selected when it is one.
    void ShowPresets(const QString &name = QString());

  signals:
    // The user picked a format on the card (already stored).
    void FormatChosen(const QString &format);
    // The user changed an option of the option table (already stored).
    void OptionsChanged();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QGroupBox *buildOutputGroup();
    QGroupBox *buildOptionGroup();
    QGroupBox *buildJobGroup();
    QWidget *buildInfo();
    void connectControls();
    QWidget *buildResizeValues();
    // The control an option row binds to, found by its object name; its
    // changes stored, a value shown.
    QWidget *control(const TOption &row) const;
    void bindControl(const TOption &row);
    void showControl(const TOption &row, const QVariant &value);
    void connectResize();
    void showResize(const ConversionOptions &options);
    // The example of the name field: the output name of the example source
    // with the card's options, or why the template cannot be used.
    void showNameExample();
    // Formats the image tool here cannot write are shown disabled, with why.
    void holdBackFormats();
    void BtnSaveDirClick();
    // The preset row: pick, save, rename, delete (settingscard_presets.cpp).
    QWidget *buildPresetRow(QWidget *parent);
    void usePreset(const QString &name);
    void savePreset();
    void renamePreset();
    void deletePreset();
    QString chosenPreset() const;
    void presetProblem(TPresetResult result);
    void SetOutputFolder(const QString &folder);

    QString FOutputFolder;
    QString FExampleSource;

    QGroupBox *GrpOutput = nullptr;
    QRadioButton *ChkPath_1 = nullptr;
    QRadioButton *ChkPath_2 = nullptr;
    QToolButton *BtnSaveDir = nullptr;
    QLineEdit *EditName = nullptr;        // the output name template
    QLineEdit *EditNameExample = nullptr; // its example, read only
    QGroupBox *GrpOption = nullptr;
    QList<QRadioButton *> FormatButtons; // BtnJPG .. BtnTIFF, in table order
    QCheckBox *ChkWidth = nullptr;
    QSpinBox *EditWidth = nullptr;
    QComboBox *CmbResize = nullptr;      // the resize mode, in TResizeMode order
    QStackedWidget *PnlResize = nullptr; // the chosen mode's values
    QSpinBox *EditLongEdge = nullptr;
    QSpinBox *EditFitWidth = nullptr;
    QSpinBox *EditFitHeight = nullptr;
    QSpinBox *EditPercent = nullptr;
    QCheckBox *ChkShrinkOnly = nullptr;
    QSpinBox *EditQuality = nullptr;
    QCheckBox *ChkKeepSmaller = nullptr;
    QSpinBox *EditMaxSize = nullptr; // KB; 0: off
    QSpinBox *EditDpi = nullptr;     // 0: the picture's own
    QGroupBox *GrpJob = nullptr;
    QSpinBox *EditWorkers = nullptr;
    QCheckBox *ChkKeepMeta = nullptr;
    QCheckBox *ChkKeepTree = nullptr;
    QCheckBox *ChkKeepDates = nullptr;
    QComboBox *CmbExisting = nullptr; // rename, skip, overwrite, in TExistingPolicy order
    QLineEdit *EditInfo = nullptr;
    QComboBox *CmbPreset = nullptr; // a prompt, then PresetNames()
    QToolButton *BtnPresetSave = nullptr;
    QToolButton *BtnPresetMenu = nullptr; // rename, delete
};
