// The settings card's presets: a list to pick one from, a button that saves
// the card's settings under a name, and a menu to rename or delete the
// selected saved preset. Picking a preset shows its values and stores them
// in the settings file, as if each control had been changed by hand.

#include "settingscard.h"

#include "translate.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace
{

// The first item of CmbPreset is this prompt, not a preset, so index 0 means "no preset chosen".
// chosenPreset, the activated handler and ShowPresets all rely on that.
const QString kPrompt = QStringLiteral("프리셋");

} // namespace

QWidget *TSettingsCard::buildPresetRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("PnlPreset"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    CmbPreset = new QComboBox(row);
    CmbPreset->setObjectName(QStringLiteral("CmbPreset"));
    CmbPreset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A long name of the user's is cut here; the open list shows it whole.
    CmbPreset->setMaximumWidth(180);
    BtnPresetSave = new QToolButton(row);
    BtnPresetSave->setObjectName(QStringLiteral("BtnPresetSave"));
    BtnPresetSave->setText(QStringLiteral("+"));
    BtnPresetSave->setAutoRaise(true);
    BtnPresetSave->setFixedSize(20, 21);
    BtnPresetMenu = new QToolButton(row);
    BtnPresetMenu->setObjectName(QStringLiteral("BtnPresetMenu"));
    BtnPresetMenu->setText(QStringLiteral("\u2026"));
    BtnPresetMenu->setAutoRaise(true);
    BtnPresetMenu->setFixedSize(20, 21);
    // InstantPopup makes a click open the rename/delete menu at once; the button has no action of
    // its own.
    BtnPresetMenu->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(BtnPresetMenu);
    menu->setObjectName(QStringLiteral("PopPreset"));
    QAction *rename = menu->addAction(QStringLiteral("프리셋 이름 바꾸기"), this, &TSettingsCard::renamePreset);
    rename->setObjectName(QStringLiteral("MnuPresetRename"));
    QAction *remove = menu->addAction(QStringLiteral("프리셋 삭제"), this, &TSettingsCard::deletePreset);
    remove->setObjectName(QStringLiteral("MnuPresetDelete"));
    BtnPresetMenu->setMenu(menu);
    layout->addWidget(CmbPreset);
    layout->addWidget(BtnPresetSave);
    layout->addWidget(BtnPresetMenu);
    ShowPresets();
    // activated fires only for the user's own pick, never for setCurrentIndex in ShowPresets.
    // Picking the prompt at index 0 applies nothing.
    connect(CmbPreset, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            usePreset(CmbPreset->itemText(index));
    });
    // The menu is enabled only for a saved preset. A built-in one disables it and gets a tooltip
    // saying why; the prompt disables it with no tooltip.
    connect(CmbPreset, &QComboBox::currentIndexChanged, this, [this] {
        const bool saved = !chosenPreset().isEmpty() && !IsBuiltInPreset(chosenPreset());
        BtnPresetMenu->setEnabled(saved);
        BtnPresetMenu->setToolTip(saved || chosenPreset().isEmpty()
                                      ? QString()
                                      : Translate(QStringLiteral("기본 프리셋은 바꾸거나 지울 수 없습니다")));
    });
    BtnPresetMenu->setEnabled(false);
    BtnPresetSave->setToolTip(Translate(QStringLiteral("지금 설정을 프리셋으로 저장")));
    connect(BtnPresetSave, &QAbstractButton::clicked, this, &TSettingsCard::savePreset);
    return row;
}

void TSettingsCard::ShowPresets(const QString &name)
{
    // The blocker keeps clear, addItem and setCurrentIndex from firing currentIndexChanged, so the
    // menu's enabled state is set here by hand.
    const QSignalBlocker blocker(CmbPreset);
    CmbPreset->clear();
    CmbPreset->addItem(Translate(kPrompt));
    // Names are the user's own: no caption of the table may replace them.
    CmbPreset->addItems(PresetNames());
    // MatchFixedString compares without case. A name not in the list gives -1, which std::max
    // turns into the prompt at 0.
    const int index = name.isEmpty() ? 0 : CmbPreset->findText(name, Qt::MatchFixedString);
    CmbPreset->setCurrentIndex(std::max(0, index));
    const bool saved = index > 0 && !IsBuiltInPreset(name);
    BtnPresetMenu->setEnabled(saved);
}

QString TSettingsCard::chosenPreset() const
{
    // Empty while the prompt is selected.
    return CmbPreset->currentIndex() > 0 ? CmbPreset->currentText() : QString();
}

TStoredSettings TSettingsCard::PresetSettings() const
{
    TStoredSettings settings;
    settings.Options = Options();
    // FormatButtons is in OutputFormats() order, so button i stands for OutputFormats()[i]. With
    // none checked, SaveFormat keeps the default Options() left.
    for (qsizetype i = 0; i < FormatButtons.size(); ++i)
        if (FormatButtons[i]->isChecked())
            settings.Options.SaveFormat = &OutputFormats()[i];
    return settings;
}

void TSettingsCard::usePreset(const QString &name)
{
    // ApplyPreset gets the card's whole current state, folder included. It returns the settings to
    // show, or nothing when the name is no longer a preset.
    TStoredSettings settings = PresetSettings();
    settings.OutputFolder = FOutputFolder;
    settings.IntoOutputFolder = IntoOutputFolder();
    const std::optional<TStoredSettings> preset = ApplyPreset(name, settings);
    if (!preset) {
        // Warns, then rebuilds the list with the prompt selected, dropping the stale name.
        presetProblem(TPresetResult::Missing);
        ShowPresets();
        return;
    }
    // Show stores nothing, so each option-table row with a key that presets cover is saved one key
    // at a time, as if changed by hand. Rows outside presets are shown but not stored.
    Show(*preset);
    for (const TOption &row : OptionTable())
        if (!row.Key.isEmpty() && row.InPreset)
            SaveSetting(row.Id, row.Value(*preset));
    // Reports the format by its caption, as a click on a format button would.
    emit FormatChosen(preset->Options.SaveFormat->Caption);
}

void TSettingsCard::presetProblem(TPresetResult result)
{
    // Done returns with no box. Each other result maps to one message, translated only when shown.
    QString text;
    switch (result) {
    case TPresetResult::Done:
        return;
    case TPresetResult::BadName:
        text = QStringLiteral("이 이름은 쓸 수 없습니다. 64자 이하로, \\ / : * ? \" < > | 없이 입력해 주세요.");
        break;
    case TPresetResult::BuiltIn:
        text = QStringLiteral("기본 프리셋은 바꾸거나 지울 수 없습니다");
        break;
    case TPresetResult::Exists:
        text = QStringLiteral("같은 이름의 프리셋이 이미 있습니다.");
        break;
    case TPresetResult::Missing:
        text = QStringLiteral("이 프리셋이 더 이상 없습니다.");
        break;
    case TPresetResult::WriteFailed:
        text = QStringLiteral("프리셋을 저장할 수 없습니다.");
        break;
    }
    QMessageBox box(QMessageBox::Warning, window()->windowTitle(), Translate(text), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MsgPreset"));
    box.exec();
}

void TSettingsCard::savePreset()
{
    const QString current = chosenPreset();
    bool ok = false;
    // The field starts with the selected saved name, so saving over it is one keypress. A built-in
    // name is never offered.
    const QString name = QInputDialog::getText(this, Translate(QStringLiteral("프리셋 저장")),
                                               Translate(QStringLiteral("이름 :")), QLineEdit::Normal,
                                               IsBuiltInPreset(current) ? QString() : current, &ok)
                             .trimmed();
    // Cancel, an empty name or an all-space name (empty after trimmed) does nothing.
    if (!ok || name.isEmpty())
        return;
    // A saved preset of that name is replaced only when the user says so.
    const bool taken = !IsBuiltInPreset(name) && PresetNames().contains(name, Qt::CaseInsensitive);
    if (taken) {
        QMessageBox box(QMessageBox::Question, window()->windowTitle(),
                        Translate(QStringLiteral("같은 이름의 프리셋을 바꿀까요?")),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("MsgPreset"));
        box.setInformativeText(name);
        // No is the default, so Enter alone never overwrites a preset.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    // presetProblem is silent on Done. Only a successful save rebuilds the list, selecting the new
    // name; a failure leaves the selection as it was.
    const TPresetResult result = SavePreset(name, PresetSettings());
    presetProblem(result);
    if (result == TPresetResult::Done)
        ShowPresets(name);
}

void TSettingsCard::renamePreset()
{
    const QString from = chosenPreset();
    // The same cases that keep the menu disabled.
    if (from.isEmpty() || IsBuiltInPreset(from))
        return;
    bool ok = false;
    const QString to = QInputDialog::getText(this, Translate(QStringLiteral("프리셋 이름 바꾸기")),
                                             Translate(QStringLiteral("이름 :")), QLineEdit::Normal, from, &ok)
                           .trimmed();
    // to == from is case-sensitive, so a change of case alone still goes to RenamePreset.
    if (!ok || to.isEmpty() || to == from)
        return;
    const TPresetResult result = RenamePreset(from, to);
    presetProblem(result);
    // The list is rebuilt either way, selecting the new name on success and the old one otherwise.
    ShowPresets(result == TPresetResult::Done ? to : from);
}

void TSettingsCard::deletePreset()
{
    const QString name = chosenPreset();
    if (name.isEmpty() || IsBuiltInPreset(name))
        return;
    QMessageBox box(QMessageBox::Question, window()->windowTitle(),
                    Translate(QStringLiteral("이 프리셋을 삭제할까요?")), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("MsgPreset"));
    box.setInformativeText(name);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    // Whatever the result, the list is rebuilt with the prompt selected.
    presetProblem(DeletePreset(name));
    ShowPresets();
}
