#include "settingscard.h"

#include "engine/nametemplate.h"
#include "tools.h"
#include "translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// The text a spin box showed when it was last stored or shown.
constexpr char kShownText[] = "shownText";

const QString kUnwritableFormat = QStringLiteral("이 컴퓨터의 이미지 도구는 이 형식을 저장할 수 없습니다");

template <typename W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// A spin box's value is its text as typed; text that is no integer counts
// as the box's lower bound.
int spinValue(const QSpinBox *box)
{
    bool ok = false;
    const int value = box->cleanText().trimmed().toInt(&ok);
    return ok ? value : box->minimum();
}

QSpinBox *spinBox(QWidget *parent, const QString &name, int min, int max, int width)
{
    auto *box = named(new QSpinBox(parent), name);
    box->setRange(min, max);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    box->setFixedWidth(width);
    return box;
}

// Button captions treat '&' as a shortcut mark; a folder name shows it as is.
QString literalCaption(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A row of widgets from the left, the rest of the row empty.
QHBoxLayout *leftRow(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    for (QWidget *widget : widgets)
        row->addWidget(widget);
    row->addStretch(1);
    return row;
}

// The widgets Tab reaches below layout, in the layout's reading order: a
// grid's cells row by row, left to right; a box's items in order; a
// widget's own layout (a group box, a stacked page) where the widget stands.
void collectTabStops(const QLayout *layout, QList<QWidget *> &stops)
{
    struct Cell {
        int Row = 0;
        int Column = 0;
        QLayoutItem *Item = nullptr;
    };
    QList<Cell> cells;
    const auto *grid = qobject_cast<const QGridLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        Cell cell{0, i, layout->itemAt(i)};
        if (grid) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(i, &cell.Row, &cell.Column, &rowSpan, &columnSpan);
        }
        cells.append(cell);
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) {
        return std::pair(a.Row, a.Column) < std::pair(b.Row, b.Column);
    });
    for (const Cell &cell : std::as_const(cells)) {
        if (QWidget *widget = cell.Item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus)
                stops.append(widget);
            if (widget->layout())
                collectTabStops(widget->layout(), stops);
        } else if (const QLayout *inner = cell.Item->layout()) {
            collectTabStops(inner, stops);
        }
    }
}

// Tab follows the card as it reads, top to bottom and left to right, not
// the order its controls were made in.
void orderTabsByLayout(QWidget *card)
{
    QList<QWidget *> stops;
    collectTabStops(card->layout(), stops);
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

} // namespace

QString NearestExistingFolder(const QString &path)
{
    // A relative or empty path names no place of its own.
    if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
        QString folder = QDir::cleanPath(path);
        while (true) {
            if (QFileInfo(folder).isDir())
                return folder;
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder)
                break; // a root that does not exist (a missing drive)
            folder = parent;
        }
    }
    return QDir::cleanPath(QDir::homePath());
}

bool SelectFolder(QString &path, QWidget *parent)
{
    const QString start = NearestExistingFolder(path);
    QFileDialog dialog(parent, Translate(QStringLiteral("폴더 선택")), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, Translate(QStringLiteral("선택")));
    if (start == QDir::cleanPath(path))
        dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    QString folder = QDir::cleanPath(chosen.first());
    if (!QFileInfo(folder).isDir())
        return false;
    path = folder;
    return true;
}

TSettingsCard::TSettingsCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PnlSetting"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 0);
    layout->setSpacing(4);
    layout->addWidget(buildOutputGroup());
    layout->addWidget(buildOptionGroup());
    layout->addWidget(buildJobGroup());
    layout->addStretch(1);
    layout->addWidget(buildInfo());
    connectControls();
    orderTabsByLayout(this);
}

QGroupBox *TSettingsCard::buildOutputGroup()
{
    GrpOutput = named(new QGroupBox(QStringLiteral("저장경로"), this), QStringLiteral("GrpOutput"));
    auto *grid = new QGridLayout(GrpOutput);
    grid->setContentsMargins(14, 4, 8, 6);
    grid->setVerticalSpacing(4);
    ChkPath_1 =
        named(new QRadioButton(QStringLiteral("원본 파일 폴더"), GrpOutput), QStringLiteral("ChkPath_1"));
    ChkPath_2 = named(new QRadioButton(GrpOutput), QStringLiteral("ChkPath_2"));
    // Any folder fits: a long path is cut rather than widening the card.
    ChkPath_2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    BtnSaveDir = named(new QToolButton(GrpOutput), QStringLiteral("BtnSaveDir"));
    BtnSaveDir->setText(QStringLiteral("\u2026"));
    BtnSaveDir->setAutoRaise(true);
    BtnSaveDir->setFixedSize(20, 21);
    // Keeping the sub-folders is a choice about the output folder; beside
    // the first choice, so that the name row below fits the card.
    ChkKeepTree =
        named(new QCheckBox(QStringLiteral("폴더 구조 유지"), GrpOutput), QStringLiteral("ChkKeepTree"));
    auto *first = new QHBoxLayout;
    first->setSpacing(4);
    first->addWidget(ChkPath_1);
    first->addStretch(1);
    first->addWidget(ChkKeepTree);
    grid->addLayout(first, 0, 0, 1, 2);
    grid->addWidget(ChkPath_2, 1, 0);
    grid->addWidget(BtnSaveDir, 1, 1);
    // The name template, and beside it what it makes of the first listed file.
    EditName = named(new QLineEdit(Engine::DefaultNameTemplate(), GrpOutput), QStringLiteral("EditName"));
    EditName->setFixedWidth(120);
    EditNameExample = named(new QLineEdit(GrpOutput), QStringLiteral("EditNameExample"));
    EditNameExample->setReadOnly(true);
    EditNameExample->setFrame(false);
    EditNameExample->setFocusPolicy(Qt::NoFocus);
    EditNameExample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *names = new QHBoxLayout;
    names->setSpacing(6);
    names->addWidget(named(new QLabel(QStringLiteral("이름 규칙 :"), GrpOutput), QStringLiteral("LblName")));
    names->addWidget(EditName);
    names->addWidget(EditNameExample, 1);
    grid->addLayout(names, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    return GrpOutput;
}

QGroupBox *TSettingsCard::buildOptionGroup()
{
    GrpOption = named(new QGroupBox(QStringLiteral("변환옵션"), this), QStringLiteral("GrpOption"));
    auto *grid = new QGridLayout(GrpOption);
    grid->setContentsMargins(13, 5, 8, 5);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Three formats a row: six do not fit one row beside the label in every language.
    auto *formats = new QGridLayout;
    formats->setHorizontalSpacing(6);
    formats->setVerticalSpacing(0);
    for (const TOutputFormat &format : OutputFormats()) {
        auto *radio =
            named(new QRadioButton(format.Caption, GrpOption), QStringLiteral("Btn") + format.Caption);
        const int index = int(FormatButtons.size());
        formats->addWidget(radio, index / 3, index % 3);
        FormatButtons.append(radio);
    }
    formats->setColumnStretch(3, 1);
    // The check box turns resizing on; the list beside it says how.
    ChkWidth = named(new QCheckBox(GrpOption), QStringLiteral("ChkWidth"));
    CmbResize = named(new QComboBox(GrpOption), QStringLiteral("CmbResize"));
    CmbResize->addItems({QStringLiteral("너비(px)"), QStringLiteral("긴 변(px)"), QStringLiteral("상자(px)"),
                         QStringLiteral("비율(%)")});
    CmbResize->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    buildResizeValues();
    ChkShrinkOnly =
        named(new QCheckBox(QStringLiteral("축소만"), GrpOption), QStringLiteral("ChkShrinkOnly"));
    EditQuality = spinBox(GrpOption, QStringLiteral("EditQuality"), FormatLimits::MinQuality,
                          FormatLimits::MaxQuality, 54);
    EditQuality->setValue(FormatLimits::DefaultQuality);
    EditQuality->setToolTip(QStringLiteral("손실 압축시 적용"));

    grid->addWidget(named(new QLabel(QStringLiteral("저장형식 :"), GrpOption), QStringLiteral("Label1")), 0,
                    0, Qt::AlignTop);
    grid->addLayout(formats, 0, 1);
    grid->addWidget(named(new QLabel(QStringLiteral("크기조정 :"), GrpOption), QStringLiteral("LblResize")),
                    1, 0);
    grid->addLayout(leftRow({ChkWidth, CmbResize, PnlResize}), 1, 1);
    // The target file size (KB; 0: off) shares the shrink-only row, at its
    // right end, so that the card keeps the window's start size.
    EditMaxSize = spinBox(GrpOption, QStringLiteral("EditMaxSize"), 0, FormatLimits::MaxTargetKB, 88);
    EditMaxSize->setSpecialValueText(QStringLiteral("끄기"));
    EditMaxSize->setSuffix(QStringLiteral(" KB"));
    EditMaxSize->setSingleStep(50);
    EditMaxSize->setToolTip(QStringLiteral("JPG, WEBP, AVIF"));
    auto *shrink = leftRow({ChkShrinkOnly});
    shrink->addWidget(named(new QLabel(QStringLiteral("최대 크기 :"), GrpOption), QStringLiteral("LblMaxSize")));
    shrink->addWidget(EditMaxSize);
    grid->addLayout(shrink, 2, 1);
    grid->addWidget(named(new QLabel(QStringLiteral("품질조정 :"), GrpOption), QStringLiteral("LblQuality")),
                    3, 0);
    ChkKeepSmaller = named(new QCheckBox(QStringLiteral("원본이 작으면 유지"), GrpOption),
                           QStringLiteral("ChkKeepSmaller"));
    // The quality and the choice that overrules it share a row, so that the
    // card keeps the window's start size.
    auto *quality = leftRow({EditQuality, ChkKeepSmaller});
    quality->setSpacing(12);
    grid->addLayout(quality, 3, 1);
    showResize(ConversionOptions());
    holdBackFormats();
    grid->setColumnStretch(1, 1);
    return GrpOption;
}

QWidget *TSettingsCard::buildResizeValues()
{
    using namespace FormatLimits;
    PnlResize = named(new QStackedWidget(GrpOption), QStringLiteral("PnlResize"));
    EditWidth = spinBox(PnlResize, QStringLiteral("EditWidth"), 0, MaxWidth, 65);
    EditWidth->setValue(DefaultWidth);
    EditLongEdge = spinBox(PnlResize, QStringLiteral("EditLongEdge"), 0, MaxWidth, 65);
    EditLongEdge->setValue(DefaultWidth);
    auto *box = new QWidget(PnlResize);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(2);
    EditFitWidth = spinBox(box, QStringLiteral("EditFitWidth"), 0, MaxWidth, 65);
    EditFitHeight = spinBox(box, QStringLiteral("EditFitHeight"), 0, MaxWidth, 65);
    EditFitWidth->setValue(DefaultWidth);
    EditFitHeight->setValue(DefaultWidth);
    boxRow->addWidget(EditFitWidth);
    boxRow->addWidget(new QLabel(QStringLiteral("\u00D7"), box));
    boxRow->addWidget(EditFitHeight);
    EditPercent = spinBox(PnlResize, QStringLiteral("EditPercent"), MinPercent, MaxPercent, 54);
    EditPercent->setValue(DefaultPercent);
    for (QWidget *page : {static_cast<QWidget *>(EditWidth), static_cast<QWidget *>(EditLongEdge), box,
                          static_cast<QWidget *>(EditPercent)})
        PnlResize->addWidget(page);
    PnlResize->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return PnlResize;
}

void TSettingsCard::showResize(const ConversionOptions &options)
{
    PnlResize->setCurrentIndex(int(options.ResizeMode));
    for (QWidget *control : {static_cast<QWidget *>(CmbResize), static_cast<QWidget *>(PnlResize),
                             static_cast<QWidget *>(ChkShrinkOnly)})
        control->setEnabled(options.UseWidth);
}

void TSettingsCard::holdBackFormats()
{
    for (qsizetype i = 0; i < FormatButtons.size(); ++i) {
        if (FormatUnavailableReason(OutputFormats()[i]).isEmpty())
            continue;
        FormatButtons[i]->setEnabled(false);
        FormatButtons[i]->setToolTip(kUnwritableFormat);
    }
}

void TSettingsCard::connectResize()
{
    connect(ChkWidth, &QAbstractButton::toggled, this, [this](bool on) {
        CmbResize->setEnabled(on);
        PnlResize->setEnabled(on);
        ChkShrinkOnly->setEnabled(on);
    });
    connect(CmbResize, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            PnlResize->setCurrentIndex(index);
    });
}

QGroupBox *TSettingsCard::buildJobGroup()
{
    GrpJob = named(new QGroupBox(QStringLiteral("작업옵션"), this), QStringLiteral("GrpJob"));
    auto *grid = new QGridLayout(GrpJob);
    grid->setContentsMargins(13, 9, 8, 8);
    grid->setHorizontalSpacing(8);
    // Rows closer than the other groups': the target size's box makes its
    // row as tall as the workers'.
    grid->setVerticalSpacing(4);
    EditWorkers = spinBox(GrpJob, QStringLiteral("EditWorkers"), 0, MaxWindowWorkers, 64);
    // 0: one worker per core.
    EditWorkers->setSpecialValueText(QStringLiteral("자동"));
    EditWorkers->setValue(0);
    ChkKeepMeta =
        named(new QCheckBox(QStringLiteral("메타데이터 유지"), GrpJob), QStringLiteral("ChkKeepMeta"));
    ChkKeepMeta->setChecked(true);
    grid->addWidget(named(new QLabel(QStringLiteral("동시 작업 :"), GrpJob), QStringLiteral("LblWorkers")), 0,
                    0);
    // The density (0: off, each picture keeps its own) shares the workers'
    // row at its right end, so that the card keeps the window's start size.
    EditDpi = spinBox(GrpJob, QStringLiteral("EditDpi"), 0, FormatLimits::MaxDpi, 64);
    EditDpi->setSpecialValueText(QStringLiteral("끄기"));
    auto *workers = leftRow({EditWorkers});
    workers->addWidget(named(new QLabel(QStringLiteral("DPI :"), GrpJob), QStringLiteral("LblDpi")));
    workers->addWidget(EditDpi);
    grid->addLayout(workers, 0, 1);
    ChkKeepDates = named(new QCheckBox(QStringLiteral("날짜 유지"), GrpJob), QStringLiteral("ChkKeepDates"));
    // Metadata and dates share a row, so that the card keeps the window's
    // start size with the choice for existing outputs below.
    auto *kept = leftRow({ChkKeepMeta, ChkKeepDates});
    kept->setSpacing(16);
    grid->addLayout(kept, 1, 0, 1, 2);
    // What happens when an output's name is taken, in TExistingPolicy order.
    CmbExisting = named(new QComboBox(GrpJob), QStringLiteral("CmbExisting"));
    CmbExisting->addItems(
        {QStringLiteral("새 이름으로 저장"), QStringLiteral("건너뛰기"), QStringLiteral("덮어쓰기")});
    CmbExisting->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    grid->addWidget(named(new QLabel(QStringLiteral("기존 파일 :"), GrpJob), QStringLiteral("LblExisting")),
                    2, 0);
    grid->addLayout(leftRow({CmbExisting}), 2, 1);
    grid->setColumnStretch(1, 1);
    return GrpJob;
}

QWidget *TSettingsCard::buildInfo()
{
    auto *info = named(new QWidget(this), QStringLiteral("PnlInfo"));
    info->setFixedHeight(36);
    auto *layout = new QHBoxLayout(info);
    // The presets share the version's row, at its right end: the card has
    // no height to spare for a row of their own.
    layout->setContentsMargins(7, 2, 2, 6);
    EditInfo = named(new QLineEdit(info), QStringLiteral("EditInfo"));
    EditInfo->setFixedWidth(170);
    EditInfo->setFrame(false);
    EditInfo->setReadOnly(true);
    EditInfo->setFocusPolicy(Qt::NoFocus);
    EditInfo->installEventFilter(this);
    layout->addWidget(EditInfo);
    layout->addStretch(1);
    layout->addWidget(buildPresetRow(info));
    return info;
}

void TSettingsCard::connectControls()
{
    for (qsizetype i = 0; i < FormatButtons.size(); ++i) {
        connect(FormatButtons[i], &QAbstractButton::toggled, this,
                [this, caption = OutputFormats()[i].Caption](bool on) {
                    if (!on)
                        return;
                    SaveSetting(TSettingId::Format, caption);
                    showNameExample();
                    emit FormatChosen(caption);
                });
    }
    connect(ChkPath_1, &QAbstractButton::toggled, this, [](bool on) {
        if (on)
            SaveSetting(TSettingId::Save, 1);
    });
    connect(ChkPath_2, &QAbstractButton::toggled, this, [](bool on) {
        if (on)
            SaveSetting(TSettingId::Save, 2);
    });
    connect(BtnSaveDir, &QAbstractButton::clicked, this, &TSettingsCard::BtnSaveDirClick);
    connectResize();
    for (const TOption &row : OptionTable())
        if (!row.Control.isEmpty())
            bindControl(row);
}

QWidget *TSettingsCard::control(const TOption &row) const
{
    auto *widget = findChild<QWidget *>(row.Control);
    Q_ASSERT(widget);
    return widget;
}

// Each change of a bound control stores the row's key at once.
void TSettingsCard::bindControl(const TOption &row)
{
    QWidget *widget = control(row);
    const TSettingId id = row.Id;
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        connect(box, &QAbstractButton::toggled, this, [this, id](bool on) {
            SaveSetting(id, on);
            emit OptionsChanged();
        });
    } else if (auto *list = qobject_cast<QComboBox *>(widget)) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, id, words = row.Words](int index) {
            if (index >= 0 && index < words.size())
                SaveSetting(id, words[index]);
            emit OptionsChanged();
        });
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        connect(line, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            SaveSetting(id, text);
            showNameExample();
        });
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        // A spin box reports its own text changes only for acceptable
        // values; its editor reports typed text as well. Both lead to one
        // write per change of the text.
        spin->setProperty(kShownText, spin->text());
        const auto changed = [this, spin, id] {
            if (spin->text() == spin->property(kShownText).toString())
                return;
            spin->setProperty(kShownText, spin->text());
            SaveSetting(id, spinValue(spin));
            emit OptionsChanged();
        };
        connect(spin, &QSpinBox::textChanged, this, changed);
        connect(spin->findChild<QLineEdit *>(), &QLineEdit::textChanged, this, changed);
    }
}

void TSettingsCard::showControl(const TOption &row, const QVariant &value)
{
    QWidget *widget = control(row);
    if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        box->setChecked(value.toBool());
    } else if (auto *list = qobject_cast<QComboBox *>(widget)) {
        list->setCurrentIndex(std::max(0, int(row.Words.indexOf(value.toString()))));
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        line->setText(value.toString());
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->setValue(value.toInt());
        spin->setProperty(kShownText, spin->text());
    }
}

void TSettingsCard::Show(const TStoredSettings &settings)
{
    QList<QWidget *> controls{ChkPath_1, ChkPath_2};
    for (const TOption &row : OptionTable())
        if (!row.Control.isEmpty())
            controls << control(row);
    QList<std::shared_ptr<QSignalBlocker>> blockers;
    for (QWidget *widget : std::as_const(controls)) {
        blockers.append(std::make_shared<QSignalBlocker>(widget));
        if (auto *editor = widget->findChild<QLineEdit *>())
            blockers.append(std::make_shared<QSignalBlocker>(editor));
    }
    for (const TOption &row : OptionTable())
        if (!row.Control.isEmpty())
            showControl(row, row.Value(settings));
    SetOutputFolder(settings.OutputFolder);
    showResize(settings.Options);
    (settings.IntoOutputFolder ? ChkPath_2 : ChkPath_1)->setChecked(true);
    blockers.clear();
    ShowFormat(*settings.Options.SaveFormat);
}

void TSettingsCard::SetExampleSource(const QString &path)
{
    FExampleSource = path;
    showNameExample();
}

void TSettingsCard::showNameExample()
{
    ConversionOptions options = Options();
    for (qsizetype i = 0; i < FormatButtons.size(); ++i)
        if (FormatButtons[i]->isChecked())
            options.SaveFormat = &OutputFormats()[i];
    const QString problem = Engine::NameTemplateProblem(options.NameTemplate);
    if (!problem.isEmpty()) {
        TReason why = Reason(TReasonKind::BadNameTemplate);
        why.Detail = problem;
        EditNameExample->setText(ReasonText(why, CurrentLanguage()));
    } else {
        EditNameExample->setText(QStringLiteral("\u2192 ") + Engine::ExampleOutputName(options, FExampleSource));
    }
    EditNameExample->setCursorPosition(0);
    EditNameExample->setToolTip(EditNameExample->text());
}

void TSettingsCard::ShowFormat(const TOutputFormat &format)
{
    for (qsizetype i = 0; i < FormatButtons.size(); ++i) {
        if (&OutputFormats()[i] == &format) {
            const QSignalBlocker blocker(FormatButtons[i]);
            FormatButtons[i]->setChecked(true);
        }
    }
    showNameExample();
}

void TSettingsCard::SetVersionText(const QString &text)
{
    EditInfo->setText(text);
}

void TSettingsCard::TranslateExtras()
{
    for (QRadioButton *button : std::as_const(FormatButtons))
        if (!button->isEnabled())
            button->setToolTip(Translate(kUnwritableFormat));
    EditWorkers->setSpecialValueText(Translate(QStringLiteral("자동")));
    EditDpi->setSpecialValueText(Translate(QStringLiteral("끄기")));
    EditMaxSize->setSpecialValueText(Translate(QStringLiteral("끄기")));
    EditMaxSize->setSuffix(QLatin1Char(' ') + Translate(QStringLiteral("KB")));
    showNameExample();
    // Each box is as wide as its longest text ("Automatique") needs.
    for (QSpinBox *box : {EditWorkers, EditDpi}) {
        const int text = box->fontMetrics().horizontalAdvance(box->specialValueText());
        box->setFixedWidth(std::max(64, text + 36));
    }
}

ConversionOptions TSettingsCard::Options() const
{
    TStoredSettings settings;
    for (const TOption &row : OptionTable()) {
        if (row.Control.isEmpty())
            continue;
        QWidget *widget = control(row);
        if (auto *box = qobject_cast<QCheckBox *>(widget))
            row.Apply(settings, box->isChecked());
        else if (auto *list = qobject_cast<QComboBox *>(widget))
            row.Apply(settings, row.Words.value(std::max(0, list->currentIndex())));
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            row.Apply(settings, line->text());
        else if (auto *spin = qobject_cast<QSpinBox *>(widget))
            row.Apply(settings, spinValue(spin));
    }
    return settings.Options;
}

bool TSettingsCard::IntoOutputFolder() const
{
    return ChkPath_2->isChecked();
}

bool TSettingsCard::eventFilter(QObject *watched, QEvent *event)
{
    // Clicking the version text drops the focus of the window.
    if (watched == EditInfo && event->type() == QEvent::MouseButtonPress) {
        if (QWidget *focused = window()->focusWidget())
            focused->clearFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSettingsCard::BtnSaveDirClick()
{
    QString path = FOutputFolder;
    if (SelectFolder(path, window()))
        UseChosenFolder(path);
}

void TSettingsCard::UseChosenFolder(const QString &folder)
{
    SaveSetting(TSettingId::SavePath, folder);
    SetOutputFolder(folder);
    // Picking a folder means converting into it: its radio button's own
    // handler stores save=2 (nothing when it was already checked).
    ChkPath_2->setChecked(true);
}

void TSettingsCard::SetOutputFolder(const QString &folder)
{
    FOutputFolder = folder;
    ChkPath_2->setText(literalCaption(folder));
    ChkPath_2->setToolTip(folder);
}
