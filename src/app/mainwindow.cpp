/*
 * Builds and drives the converter's main window. Its parts are a header with three exclusive page
 * buttons and a logo, a stacked area holding the file list page and the settings card, a row with
 * the summary, folder button, format combo and start button, and a hidden busy bar. The file model
 * and a TConversionSession over it come first; then the widgets, menus and connections are built,
 * and startUp loads the settings and either hands over to auto mode or accepts dropped and opened
 * files. Busy state is read from the session: while it runs, adding, deleting and choosing a
 * format are refused, Escape cancels, and closing asks first.
 */
#include "mainwindow.h"

#include "addfiles.h"
#include "common.h"
#include "dragfile.h"
#include "emptyhint.h"
#include "filelistdelegate.h"
#include "filelist.h"
#include "indicator.h"
#include "previewwindow.h"
#include "rowdetails.h"
#include "session.h"
#include "settingscard.h"
#include "settingsnotice.h"
#include "theme.h"
#include "tools.h"
#include "translate.h"
#include "translatewidgets.h"
#include "update.h"
#include "updatedialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QSvgRenderer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// The window's size at start; a bigger window gives the extra width to the
// list's name column.
constexpr QSize kStartSize(429, 483);
constexpr int kNameColumnWidth = 260;
constexpr int kStartButtonWidth = 120;

// The logo: SVG drawn at whatever size the widget has.
class TSvgImage : public QWidget
{
public:
    TSvgImage(const QString &file, QWidget *parent) : QWidget(parent), FRenderer(file) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FRenderer.render(&painter, QRectF(rect()));
    }

private:
    QSvgRenderer FRenderer;
};

template <typename W> W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

TFrmZarvelo::TFrmZarvelo(const QStringList &arguments, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmZarvelo"));
    setWindowTitle(QStringLiteral("Zarvelo"));
    // There is no maximise button; the size is fixed and is changed only by the code
    // (FitWindowToContent).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/logo.svg")));
    setFixedSize(kStartSize);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // The model is created before the session because the session is built on a reference to it;
    // both are children of the window.
    FModel = new TFileListModel(this);
    FModel->setHeaderTexts({QStringLiteral("파일이름"), QStringLiteral("타입"), QStringLiteral("상태")});
    FSession = new TConversionSession(*FModel, this);

    // The theme puts its accent bar at index 0 of this layout.
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    buildHeader();
    top->addWidget(PnlHead);
    PnlMain = named(new QStackedWidget(this), QStringLiteral("PnlMain"));
    PnlMain->setContentsMargins(3, 3, 3, 3);
    PnlMain->addWidget(buildHomeCard());
    // The card's page index is 1 and the home page's is 0; ShowCard and the header buttons rely on
    // this order.
    Card = new TSettingsCard;
    PnlMain->addWidget(Card);
    top->addWidget(PnlMain, 1);
    ProgressBar = named(new QProgressBar(this), QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(17);
    ProgressBar->setTextVisible(false);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    ProgressBar->setRange(0, 0);
    ProgressBar->hide();
    top->addWidget(ProgressBar);

    buildMenus();
    // Adding without dragging, the empty-list hint, the notice of unsaved settings.
    new TAddFiles(
        this, PopList, [this] { return FMode == TWindowMode::Normal && !IsBusy(); },
        [this](const QStringList &paths) { AddFile(paths); });
    new TEmptyHint(ListFile);
    new TSettingsNotice(this);

    // The window is centred on the primary screen; with no screen it stays where the system puts
    // it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Connections are made only after every widget exists. startUp runs last because it may add
    // files or start an automatic run.
    connectHandlers();
    connectSession();
    startUp(arguments);
}

TFrmZarvelo::~TFrmZarvelo()
{
    // The job's workers end before the rows and options they report on go.
    delete FSession;
    // Clearing the pointer makes IsBusy and AddFile see no session if they are reached during the
    // rest of teardown.
    FSession = nullptr;
    StopUpdateChecks(this);
    DragFile.reset();
}

void TFrmZarvelo::startUp(const QStringList &arguments)
{
    PnlMain->setCurrentIndex(0);
    Indicator->hide();
    TranslateComponent(this);
    Card->TranslateExtras();
    // Fitting comes after translation, because the translated texts decide the minimum size and
    // the widths of the state texts.
    FitWindowToContent();
    FitColumns();
    BtnOpenFolder->setToolTip(Translate(QStringLiteral("출력 폴더 열기")));
    QGuiApplication::setApplicationDisplayName(Translate(windowTitle()));
    Card->SetVersionText(Translate(QStringLiteral("버전")) + QStringLiteral(": ") +
                         GetVersionString(QStringLiteral("%d.%d.%d")));
    // Loading stores some values straight back (a first start stores "save" and "format").
    const TStoredSettings settings = LoadSettings();
    Card->Show(settings);
    // FSaveFormat must be set before ShowStartCaption, which dereferences it.
    FSaveFormat = settings.Options.SaveFormat;
    ShowStartCaption();
    if (settings.Note)
        ShowNote(ReasonText(settings.Note));
    // Normal mode is set before StartAutoMode, which may switch it; when that call takes over, the
    // rest of start-up is skipped.
    FMode = TWindowMode::Normal;
    if (StartAutoMode(arguments))
        return;

    // Only normal runs accept drops; after an automatic start DragFile stays empty.
    DragFile = std::make_unique<TDragFile>(ListFile, [this](const QStringList &paths) { AddFile(paths); });
    // "Open with": arguments that name existing files or folders are listed.
    AddFile(ExistingPaths(arguments));
    // The update callback may arrive after the window is gone; the QPointer check keeps it from
    // closing a destroyed window. An accepted update closes the window.
    const QPointer<TFrmZarvelo> self(this);
    CheckUpdate(
        this, ConfiguredUpdateConfig(),
        [self](bool accepted, const QString &) {
            if (accepted && self)
                self->close();
        },
        10);
}

void TFrmZarvelo::buildHeader()
{
    PnlHead = named(new QWidget(this), QStringLiteral("PnlHead"));
    PnlHead->setFixedHeight(50);
    auto *head = new QHBoxLayout(PnlHead);
    head->setContentsMargins(10, 0, 0, 0);
    head->setSpacing(10);

    BtnHead = named(new QWidget(PnlHead), QStringLiteral("BtnHead"));
    auto *buttons = new QHBoxLayout(BtnHead);
    buttons->setContentsMargins(10, 0, 0, 0);
    buttons->setSpacing(0);
    HeadGroup = new QButtonGroup(this);
    // The group is exclusive, so exactly one page button is checked at a time.
    HeadGroup->setExclusive(true);
    const auto addButton = [&](const char *name, const char *caption) {
        auto *button = named(new TStyledButton(BtnHead), QLatin1String(name));
        button->setStyleFamily(QStringLiteral("Talmerick"), QStringLiteral("Header"), 4, true);
        button->setCheckable(true);
        button->setText(QString::fromUtf8(caption));
        button->setFixedSize(70, 30);
        button->setFocusPolicy(Qt::TabFocus);
        HeadGroup->addButton(button);
        buttons->addWidget(button);
        return button;
    };
    BtnHome = addButton("BtnHome", "처음화면");
    BtnConfig = addButton("BtnConfig", "환경설정");
    BtnDonate = addButton("BtnDonate", "후원하기");
    buttons->addStretch(1);
    BtnHome->setChecked(true);
    // The donate button is hidden, but its click handler is still connected.
    BtnDonate->hide();
    BtnHead->setFixedHeight(30);
    head->addWidget(BtnHead, 1, Qt::AlignVCenter);

    // The logo keeps to the right edge, full header height.
    PnlLogo = named(new QWidget(PnlHead), QStringLiteral("PnlLogo"));
    PnlLogo->setFixedWidth(120);
    auto *logo = new QHBoxLayout(PnlLogo);
    logo->setContentsMargins(3, 0, 5, 0);
    ImgLogo = named(new TSvgImage(QStringLiteral(":/logo.svg"), PnlLogo), QStringLiteral("ImgLogo"));
    ImgLogo->setCursor(Qt::PointingHandCursor);
    // Clicks on the logo are handled in eventFilter.
    ImgLogo->installEventFilter(this);
    logo->addWidget(ImgLogo);
    head->addWidget(PnlLogo);
}

QTreeView *TFrmZarvelo::buildFileList(QWidget *parent)
{
    ListFile = named(new QTreeView(parent), QStringLiteral("ListFile"));
    ListFile->setModel(FModel);
    // Full paths on hover; failed rows marked.
    ListFile->setItemDelegate(new TFileListDelegate(ListFile));
    ListFile->setRootIsDecorated(false);
    ListFile->setItemsExpandable(false);
    ListFile->setUniformRowHeights(true);
    ListFile->setAllColumnsShowFocus(true);
    ListFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListFile->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting stays off, so view rows equal model rows; row numbers from the selection and from
    // the session are used directly on FModel.
    ListFile->setSortingEnabled(false);
    ListFile->setDragDropMode(QAbstractItemView::NoDragDrop);
    // Eliding in the middle keeps a long path's end, the file name, visible.
    ListFile->setTextElideMode(Qt::ElideMiddle);
    ListFile->header()->setStretchLastSection(false);
    ListFile->header()->setSectionsMovable(false);
    // These are start widths only; FitColumns later recomputes the name and status columns.
    ListFile->header()->resizeSection(TFileListModel::ColumnName, kNameColumnWidth);
    ListFile->header()->resizeSection(TFileListModel::ColumnType, 60);
    ListFile->header()->resizeSection(TFileListModel::ColumnStatus, 60);
    ListFile->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list's Delete, Space and Escape keys are caught in eventFilter.
    ListFile->installEventFilter(this);
    return ListFile;
}

QWidget *TFrmZarvelo::buildHomeCard()
{
    auto *card = named(new QWidget, QStringLiteral("PnlHome"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);

    layout->addWidget(buildFileList(card), 1);

    auto *menu = named(new QWidget(card), QStringLiteral("PnlMenu"));
    // At least the start button's height; a note of several lines makes it taller.
    menu->setMinimumHeight(48);
    auto *menuLayout = new QHBoxLayout(menu);
    menuLayout->setContentsMargins(1, 1, 1, 1);
    menuLayout->setSpacing(4);
    // The last job's summary and the way to its output folder, left of the button.
    LblSummary = named(new QLabel(menu), QStringLiteral("LblSummary"));
    LblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblSummary->setWordWrap(true);
    // An Ignored horizontal policy keeps a long summary from raising the row's minimum width; the
    // text wraps in whatever width it gets.
    LblSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LblSummary->hide();
    // The label takes the row's free width (the stretch after the folder
    // button only holds the row's right side while the label is hidden).
    menuLayout->addWidget(LblSummary, 1);
    BtnOpenFolder = named(new QToolButton(menu), QStringLiteral("BtnOpenFolder"));
    BtnOpenFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BtnOpenFolder->setAutoRaise(true);
    BtnOpenFolder->setToolTip(QStringLiteral("출력 폴더 열기"));
    BtnOpenFolder->hide();
    menuLayout->addWidget(BtnOpenFolder);
    menuLayout->addStretch(0);
    // The output format, also reachable by a right-click on the start button.
    CmbFormat = named(new QComboBox(menu), QStringLiteral("CmbFormat"));
    // Items are added in OutputFormats order, so a combo index is a format index; the activated
    // handler and ShowStartCaption depend on this.
    for (const TOutputFormat &format : OutputFormats()) {
        CmbFormat->addItem(format.Caption);
        // A format the image tool here cannot write is shown, not offered.
        if (!FormatUnavailableReason(format).isEmpty())
            if (auto *model = qobject_cast<QStandardItemModel *>(CmbFormat->model()))
                model->item(CmbFormat->count() - 1)->setEnabled(false);
    }
    CmbFormat->setFocusPolicy(Qt::TabFocus);
    menuLayout->addWidget(CmbFormat);

    menuLayout->addWidget(buildStartPanel(menu));
    layout->addWidget(menu);
    return card;
}

QWidget *TFrmZarvelo::buildStartPanel(QWidget *parent)
{
    PnlStart = named(new QWidget(parent), QStringLiteral("PnlStart"));
    PnlStart->setFixedWidth(kStartButtonWidth);
    auto *start = new QVBoxLayout(PnlStart);
    start->setContentsMargins(0, 8, 0, 3);
    BtnStart = named(new TStyledButton(PnlStart), QStringLiteral("BtnStart"));
    BtnStart->setStyleFamily(QStringLiteral("Talmerick"), QStringLiteral("Outline"), 6);
    BtnStart->setFixedHeight(35);
    BtnStart->setContextMenuPolicy(Qt::CustomContextMenu);
    start->addWidget(BtnStart);
    // Drawn over the button, not laid out beside it.
    Indicator = named(new TIndicator(PnlStart), QStringLiteral("Indicator"));
    // The indicator is a child of the panel but not in its layout, so it is placed by hand and
    // raised above the button.
    Indicator->move(IndicatorIdle);
    Indicator->raise();
    return PnlStart;
}

void TFrmZarvelo::buildMenus()
{
    PopSave = named(new QMenu(this), QStringLiteral("PopSave"));
    for (const TOutputFormat &format : OutputFormats()) {
        QAction *item = PopSave->addAction(format.Caption);
        item->setObjectName(QStringLiteral("Chk") + format.Caption);
        // A format with a non-empty unavailability reason stays in the menu but is disabled.
        item->setEnabled(FormatUnavailableReason(format).isEmpty());
        connect(item, &QAction::triggered, this,
                [this, caption = format.Caption] { ChooseFormat(caption, true); });
    }
    PopList = named(new QMenu(this), QStringLiteral("PopList"));
    const auto addItem = [this](const char *name, const char *caption) {
        QAction *item = PopList->addAction(QString::fromUtf8(caption));
        item->setObjectName(QLatin1String(name));
        return item;
    };
    BtnPreview = addItem("BtnPreview", "미리보기");
    BtnDetails = addItem("BtnDetails", "자세히");
    BtnRetry = addItem("BtnRetry", "실패한 파일 다시 변환");
    PopList->addSeparator();
    BtnDelete = addItem("BtnDelete", "선택된 목록 삭제");
    BtnDeleteAll = addItem("BtnDeleteAll", "모든 목록 삭제");
}

void TFrmZarvelo::connectHandlers()
{
    connect(BtnStart, &QAbstractButton::clicked, this, &TFrmZarvelo::BtnStartClick);
    connect(BtnStart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopSave->popup(BtnStart->mapToGlobal(pos)); });
    connect(BtnHome, &QAbstractButton::clicked, this, [this] { ShowCard(0); });
    connect(BtnConfig, &QAbstractButton::clicked, this, [this] { ShowCard(1); });
    connect(BtnDonate, &QAbstractButton::clicked, this,
            [] { OpenDocument(WebHost() + QStringLiteral("/donate")); });
    // A format chosen on the card is shown but not stored again (store is false).
    connect(Card, &TSettingsCard::FormatChosen, this,
            [this](const QString &format) { ChooseFormat(format, false); });

    // activated fires only for user picks; the index is checked against the format list, and picks
    // made while busy are ignored.
    connect(CmbFormat, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < OutputFormats().size() && !IsBusy())
            ChooseFormat(OutputFormats()[index].Caption, true);
    });
    connect(ListFile, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopList->popup(ListFile->viewport()->mapToGlobal(pos)); });
    // Shift+F10 opens the list's menu as the Menu key does, at the current row.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), ListFile);
    // As a widget shortcut it fires only while the list has focus.
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QRect row = ListFile->visualRect(ListFile->currentIndex());
        // With no current row the menu opens at the viewport's top-left corner.
        PopList->popup(ListFile->viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint(0, 0)));
    });
    // The menu's enabled items are recomputed every time just before it shows.
    connect(PopList, &QMenu::aboutToShow, this, &TFrmZarvelo::UpdateListMenu);
    connect(ListFile, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { ShowDetails(index.row()); });
    connect(BtnPreview, &QAction::triggered, this, [this] {
        const QModelIndex current = ListFile->currentIndex();
        if (current.isValid())
            ShowPreview(current.row());
    });
    // An open preview follows the options.
    connect(Card, &TSettingsCard::OptionsChanged, this, [this] {
        if (FPreview)
            FPreview->Refresh();
    });
    connect(BtnDetails, &QAction::triggered, this, [this] {
        const QModelIndex current = ListFile->currentIndex();
        if (current.isValid())
            ShowDetails(current.row());
    });
    connect(BtnRetry, &QAction::triggered, this, &TFrmZarvelo::BtnRetryClick);
    connect(BtnOpenFolder, &QAbstractButton::clicked, this, &TFrmZarvelo::OpenResultFolder);
    connect(BtnDelete, &QAction::triggered, this, &TFrmZarvelo::BtnDeleteClick);
    connect(BtnDeleteAll, &QAction::triggered, this, &TFrmZarvelo::BtnDeleteAllClick);
}

void TFrmZarvelo::connectSession()
{
    connect(FSession, &TConversionSession::Started, this, &TFrmZarvelo::ShowBusy);
    connect(FSession, &TConversionSession::RowStarted, this, [this](int row) {
        // Negative row numbers from the session are ignored.
        if (row >= 0)
            ListFile->scrollTo(FModel->index(row, 0));
    });
    connect(FSession, &TConversionSession::RowFinished, this, &TFrmZarvelo::ShowRowFinished);
    connect(FSession, &TConversionSession::Progress, this, &TFrmZarvelo::ShowProgress);
    connect(FSession, &TConversionSession::Finished, this, &TFrmZarvelo::ShowFinished);
}

void TFrmZarvelo::AddFile(const QStringList &paths)
{
    // Paths are dropped while a job runs.
    if (IsBusy())
        return;
    // A walk never takes the outputs of this window's runs.
    const TIntakeGuard guard =
        FSession ? FSession->IntakeGuard(WantedOutputFolder().value_or(QString())) : TIntakeGuard();
    for (const QString &path : paths)
        AddPath(*FModel, path, guard);
}

bool TFrmZarvelo::IsBusy() const
{
    return FSession && FSession->IsRunning();
}

QString TFrmZarvelo::ResultFolder() const
{
    return FSession->ResultFolder();
}

std::optional<QString> TFrmZarvelo::WantedOutputFolder() const
{
    // An /auto run writes next to the sources.
    if (FMode == TWindowMode::Normal && Card->IntoOutputFolder())
        return Card->OutputFolder();
    return std::nullopt;
}

ConversionOptions TFrmZarvelo::CurrentOptions() const
{
    // The card's options are overridden by the window's format, the target folder (empty when
    // none) and the stored tool timeout.
    ConversionOptions options = Card->Options();
    options.SaveFormat = FSaveFormat;
    options.SavePath = WantedOutputFolder().value_or(QString());
    options.TimeoutSeconds = ReadSetting(TSettingId::ToolTimeout).toInt();
    return options;
}

void TFrmZarvelo::ShowCard(int index)
{
    // The name field's example is the first listed file's output.
    if (index == 1)
        Card->SetExampleSource(FModel->rowCount() > 0 ? FModel->fileInfo(0).FileName : QString());
    (index == 0 ? BtnHome : BtnConfig)->setChecked(true);
    PnlMain->setCurrentIndex(index);
}

void TFrmZarvelo::ChooseFormat(const QString &caption, bool store)
{
    // FSaveFormat takes the address of the OutputFormat entry, so it points into the format list.
    FSaveFormat = &OutputFormat(caption);
    Card->ShowFormat(*FSaveFormat);
    if (store)
        SaveSetting(TSettingId::Format, FSaveFormat->Caption);
    ShowStartCaption();
    if (FPreview)
        FPreview->Refresh();
}

void TFrmZarvelo::ShowStartCaption()
{
    QString text;
    // The caption is the cancel text while busy, the done text after an automatic run, and
    // otherwise the convert-to text with the format's caption put in place of %s.
    if (IsBusy())
        text = Translate(QStringLiteral("취소"));
    else
        text = Translate(FMode == TWindowMode::AutoDone ? QStringLiteral("%s 로 변환완료")
                                                        : QStringLiteral("%s 로 변환하기"))
                   .replace(QStringLiteral("%s"), FSaveFormat->Caption);
    BtnStart->setText(text);
    {
        // The blocker keeps the combo from emitting signals while it is synced to the format.
        const QSignalBlocker blocker(CmbFormat);
        // The pointer offset is the format's index in the list: a pointer to the third format
        // gives 2.
        CmbFormat->setCurrentIndex(int(FSaveFormat - OutputFormats().data()));
        CmbFormat->setEnabled(FMode == TWindowMode::Normal && !IsBusy());
    }
    // A long translation widens the button leftwards instead of being cut.
    const int needed = BtnStart->fontMetrics().horizontalAdvance(text) + 20;
    // Example: a caption 130 pixels wide needs 150, so the panel grows to 150; one 80 pixels wide
    // needs 100 and the panel stays at 120.
    PnlStart->setFixedWidth(std::max(kStartButtonWidth, needed));
}

QDialog *TFrmZarvelo::ShowDetails(int row)
{
    return ShowRowDetails(*FModel, row, this);
}

TPreviewWindow *TFrmZarvelo::ShowPreview(int row)
{
    // No preview opens for a row out of range or one whose Format is empty; the result is null
    // then.
    if (row < 0 || row >= FModel->rowCount() || FModel->fileInfo(row).Format.isEmpty())
        return nullptr;
    // Only one preview is open at a time; the previous one is closed first.
    if (FPreview)
        FPreview->close();
    const TFileInfo &info = FModel->fileInfo(row);
    // Options are read through a callback, so each refresh of the preview sees the current
    // settings.
    FPreview = new TPreviewWindow(info.FileName, info.Format, [this] { return CurrentOptions(); }, this);
    FPreview->show();
    return FPreview;
}

void TFrmZarvelo::UpdateListMenu()
{
    const bool idle = !IsBusy() && FMode == TWindowMode::Normal;
    bool failed = false;
    // The scan stops at the first failed row.
    for (int i = 0; i < FModel->rowCount() && !failed; ++i)
        failed = FModel->state(i) == TRowState::Fail;
    const QModelIndex current = ListFile->currentIndex();
    // Preview and details stay available while busy; retry needs an idle job and at least one
    // failed row, in any mode.
    BtnPreview->setEnabled(current.isValid() && !FModel->fileInfo(current.row()).Format.isEmpty());
    BtnDetails->setEnabled(current.isValid());
    BtnRetry->setEnabled(!IsBusy() && failed);
    BtnDelete->setEnabled(idle && ListFile->selectionModel()->hasSelection());
    BtnDeleteAll->setEnabled(idle && FModel->rowCount() > 0);
}

void TFrmZarvelo::FitWindowToContent()
{
    // Taller fonts (Japanese, Chinese, a large system font) need more height
    // than the start size gives: the window grows rather than squeezing rows.
    const QSize needed = layout()->totalMinimumSize();
    // The window only grows. Example: at 429x483 with a minimum of 400x520, it becomes 429x520.
    setFixedSize(size().expandedTo(needed));
}

void TFrmZarvelo::FitColumns()
{
    // The widest translated state, with room for the cell's margins.
    int widest = 0;
    for (const TRowState state :
         {TRowState::Ready, TRowState::Converting, TRowState::Success, TRowState::Fail, TRowState::Skipped,
          TRowState::Output})
        widest = std::max(widest, ListFile->fontMetrics().horizontalAdvance(StateText(state)));
    // The status column is at least 60 pixels wide, or the widest state text plus 10.
    FStatusWidth = std::max(60, widest + 10);
    ListFile->header()->resizeSection(TFileListModel::ColumnStatus, FStatusWidth);
    const int extra = std::max(0, width() - kStartSize.width());
    // The name column takes the window's extra width over the start size and gives back what the
    // status column took beyond 60. Example: widest text 72 gives a status width of 82; in a
    // 470-wide window the name column is 260 + 41 - 22 = 279.
    ListFile->header()->resizeSection(TFileListModel::ColumnName,
                                      kNameColumnWidth + extra - (FStatusWidth - 60));
}

void TFrmZarvelo::keyPressEvent(QKeyEvent *event)
{
    // Escape cancels the job only while busy; otherwise the key takes its default path.
    if (event->key() == Qt::Key_Escape && IsBusy()) {
        CancelJob();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrmZarvelo::BtnDeleteClick()
{
    if (IsBusy())
        return;
    QList<int> rows;
    // selectedRows gives one index per fully selected row, so each row is passed once.
    const QModelIndexList selected = ListFile->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    FModel->removeRowsAt(rows);
}

void TFrmZarvelo::BtnDeleteAllClick()
{
    if (IsBusy())
        return;
    FModel->clear();
}

void TFrmZarvelo::closeEvent(QCloseEvent *event)
{
    // While a job runs the user is asked; the window closes once the
    // cancelled job has ended (its tools stopped, partial outputs removed).
    if (IsBusy()) {
        event->ignore();
        // A cancel-and-quit is already under way, so further close requests are ignored without
        // asking again.
        if (FQuitAfterCancel)
            return;
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        Translate(QStringLiteral("변환을 취소하고 종료할까요?")),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("MsgQuit"));
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
        // Busy state is checked again, because the job may have ended while the modal question was
        // open.
        if (IsBusy()) {
            FQuitAfterCancel = true;
            CancelJob();
        } else {
            // The job ended while the question was open.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        return;
    }
    // An idle close closes the preview, empties the list, and stops drag handling and update
    // checks before accepting.
    if (FPreview)
        FPreview->close();
    FModel->clear();
    DragFile.reset();
    StopUpdateChecks(this);
    event->accept();
}

void TFrmZarvelo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The theme is applied once, on the first show.
    if (!FThemed) {
        FThemed = true;
        ApplyTheme(this, true);
        // The theme may change the button's font.
        ShowStartCaption();
        // The theme may also change the fonts, so the minimum size is checked again.
        FitWindowToContent();
    }
}

void TFrmZarvelo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize refits the columns to the new width.
    FitColumns();
}

bool TFrmZarvelo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListFile && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        // Delete in the list follows the same rules as the delete menu item.
        BtnDeleteClick();
        return true;
    }
    // Space shows the current row's preview.
    if (watched == ListFile && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && ListFile->currentIndex().isValid()) {
        // Space with any modifier is left to the list.
        ShowPreview(ListFile->currentIndex().row());
        return true;
    }
    if (watched == ListFile && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && IsBusy()) {
        // Escape in the list cancels the same way as the window's keyPressEvent, but it is caught
        // before the list handles the key.
        CancelJob();
        return true;
    }
    if (watched == ImgLogo && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The page opens only when the left button is released inside the logo, so dragging off
        // the logo before release opens nothing.
        if (mouse->button() == Qt::LeftButton && ImgLogo->rect().contains(mouse->position().toPoint()))
            OpenDocument(WebHost() + QStringLiteral("/zarvelo?v=") +
                         GetVersionString(QStringLiteral("%d.%d.%d.%d")));
        // Every mouse release on the logo is consumed, whether or not it opened the page.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
