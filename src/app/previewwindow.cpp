/*
 * Shows a listed file beside its converted output, converting with the current options into
 * numbered folders inside a scratch folder. The constructor builds the controls, canvas, split
 * slider and fact labels, reads the source and starts the first render; Refresh restarts a 300 ms
 * single-shot timer whose timeout calls render. Render starts a job through convert, and rendered
 * either starts over (options changed or job cancelled), shows the failure, or hands the first
 * output to showOutput. readOrCopy reads a picture directly or, when Qt cannot, converts a PNG
 * copy in another scratch folder and passes the loaded picture to a callback. Every job stays in
 * FJobs until its Finished signal.
 */
#include "previewwindow.h"

#include "formats.h"
#include "list.h"
#include "reasons.h"
#include "scratch.h"
#include "translate.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

// Draws the source and the output: side by side, each in its half, or
// over each other in the source's place, the source left of the split and
// the output right of it; fitted into the view or at 100 %.
class TPreviewCanvas : public QWidget
{
  public:
    using QWidget::QWidget;

    // updateSize runs on each change, since at 100 % the canvas's minimum size follows the
    // pictures.
    void SetImages(const QImage &source, const QImage &output)
    {
        FSource = source;
        FOutput = output;
        updateSize();
    }
    void SetView(bool split, bool actual, int splitAt)
    {
        FSplit = split;
        FActual = actual;
        FSplitAt = splitAt;
        updateSize();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (FSplit) {
            paintSplit(p);
            return;
        }
        // The width less the gap is halved: a canvas 808 wide puts the source in x 0–399 and the
        // output from x 408, 400 wide.
        const int half = (width() - kGap) / 2;
        draw(p, FSource, placed(FSource.size(), QRect(0, 0, half, height())));
        draw(p, FOutput, placed(FOutput.size(), QRect(half + kGap, 0, width() - half - kGap, height())));
    }

  private:
    static constexpr int kGap = 8;

    void paintSplit(QPainter &p)
    {
        // The output stands in the source's place (alone while the source
        // cannot be shown).
        const QRect area = placed(FSource.isNull() ? FOutput.size() : FSource.size(), rect());
        // FSplitAt is per mille of the placed picture: area left 100, width 600 and FSplitAt 250
        // give at = 100 + 600 * 250 / 1000 = 250.
        const int at = area.left() + area.width() * FSplitAt / 1000;
        p.save();
        p.setClipRect(QRect(area.left(), area.top(), at - area.left(), area.height()));
        draw(p, FSource, area);
        p.restore();
        p.save();
        // QRect::right() is left + width - 1, hence the + 1: with right 699 and at 250 this clip
        // is 450 wide and the left one 150, covering all 600 columns.
        p.setClipRect(QRect(at, area.top(), area.right() - at + 1, area.height()));
        // The output in the source's place, whatever its own size.
        draw(p, FOutput, area);
        p.restore();
        p.setPen(QPen(palette().color(QPalette::Highlight), 1));
        p.drawLine(at, area.top(), at, area.bottom());
    }

    // A null picture or an invalid target draws nothing, so a picture not yet read leaves its
    // place empty.
    static void draw(QPainter &p, const QImage &image, const QRect &target)
    {
        if (!image.isNull() && target.isValid())
            p.drawImage(target, image);
    }

    // Where a picture of that size goes in area: centred, at its own size
    // (100 %) or shrunk to fit.
    QRect placed(const QSize &size, const QRect &area) const
    {
        // An empty size gives a null rect, which draw treats as invalid and skips.
        if (size.isEmpty())
            return QRect();
        QSize shown = size;
        // Pictures are only shrunk, never enlarged: 4000 × 3000 fitted into a 400 × 500 area
        // becomes 400 × 300, placed 100 down from the top.
        if (!FActual && (size.width() > area.width() || size.height() > area.height()))
            shown = size.scaled(area.size(), Qt::KeepAspectRatio);
        return QRect(area.left() + (area.width() - shown.width()) / 2,
                     area.top() + (area.height() - shown.height()) / 2, shown.width(), shown.height());
    }

    // At 100 % the canvas is as large as the pictures (the view scrolls).
    void updateSize()
    {
        // When fitted the canvas asks for almost nothing, so the resizable scroll area spreads it
        // over the view; at 100 % side by side, pictures 800 and 600 wide need 2 * 800 + 8 = 1608.
        QSize needed(1, 1);
        if (FActual && FSplit)
            needed = FSource.isNull() ? FOutput.size() : FSource.size();
        else if (FActual)
            needed = QSize(2 * std::max(FSource.width(), FOutput.width()) + kGap,
                           std::max(FSource.height(), FOutput.height()));
        // expandedTo keeps at least 1 × 1 even when both pictures are null.
        setMinimumSize(needed.expandedTo(QSize(1, 1)));
        update();
    }

    QImage FSource;
    QImage FOutput;
    bool FSplit = false;
    bool FActual = false;
    int FSplitAt = 500; // per mille of the picture's width
};

namespace
{

// "4000 × 3000 · 2.3 MB"; the dimensions only when the picture is known.
QString factsText(const QSize &size, qint64 bytes)
{
    QString text;
    // An empty size (a picture not read) leaves only the byte count.
    if (!size.isEmpty())
        text = QStringLiteral("%1 \u00D7 %2 \u00B7 ").arg(size.width()).arg(size.height());
    // The traditional format counts in steps of 1024, shown with one decimal.
    return text + QLocale(CurrentLanguage()).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The options of a copy Qt can show: PNG at the picture's own size.
ConversionOptions copyOptions(const ConversionOptions &from, const QString &folder)
{
    ConversionOptions options;
    // Only the timeout comes from the run's options; every other option stays as a
    // default-constructed ConversionOptions has it.
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    options.KeepMetadata = false;
    options.TimeoutSeconds = from.TimeoutSeconds;
    options.SavePath = folder;
    return options;
}

} // namespace

TPreviewWindow::TPreviewWindow(const QString &fileName, const QString &type,
                               std::function<ConversionOptions()> options, QWidget *parent)
    : QWidget(parent, Qt::Window), FSource{fileName, type, QString()}, FOptions(std::move(options)),
      FScratch(std::make_unique<TScratchFolder>())
{
    setObjectName(QStringLiteral("DlgPreview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("미리보기")) + QStringLiteral(" - ") + QFileInfo(fileName).fileName());
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildControls());
    // The canvas gets no parent here; setWidget below reparents it to the scroll area.
    Canvas = new TPreviewCanvas;
    Canvas->setObjectName(QStringLiteral("PnlPreview"));
    Scroll = new QScrollArea(this);
    Scroll->setWidgetResizable(true);
    Scroll->setWidget(Canvas);
    layout->addWidget(Scroll, 1);
    SldSplit = new QSlider(Qt::Horizontal, this);
    SldSplit->setObjectName(QStringLiteral("SldSplit"));
    // The range matches the canvas's per-mille split, 500 being the middle.
    SldSplit->setRange(0, 1000);
    SldSplit->setValue(500);
    layout->addWidget(SldSplit);
    auto *facts = new QHBoxLayout;
    LblSourceInfo = new QLabel(this);
    LblSourceInfo->setObjectName(QStringLiteral("LblSourceInfo"));
    LblOutputInfo = new QLabel(this);
    LblOutputInfo->setObjectName(QStringLiteral("LblOutputInfo"));
    LblOutputInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel *label : {LblSourceInfo, LblOutputInfo}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts->addWidget(label, 1);
    }
    layout->addLayout(facts);
    connect(SldSplit, &QSlider::valueChanged, this, &TPreviewWindow::applyView);

    // Each Refresh restarts this timer, so changes less than 300 ms apart push render back and
    // only the last one converts.
    FPause.setSingleShot(true);
    FPause.setInterval(300);
    connect(&FPause, &QTimer::timeout, this, &TPreviewWindow::render);
    // Called by hand because the first buttons were checked before their groups were connected, so
    // no toggle signal reached applyView.
    applyView();
    showSource();
    // The first conversion starts at once, without the pause.
    render();
}

TPreviewWindow::~TPreviewWindow()
{
    // The jobs end (their tools stopped) before their scratch folder goes.
    for (TConversionJob *job : std::as_const(FJobs))
        delete job;
    FJobs.clear();
}

QWidget *TPreviewWindow::buildControls()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const auto radio = [bar](const char *name, const QString &text) {
        auto *button = new QRadioButton(text, bar);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    RbSideBySide = radio("RbSideBySide", Translate(QStringLiteral("나란히")));
    RbSplit = radio("RbSplit", Translate(QStringLiteral("겹쳐 나누기")));
    RbFit = radio("RbFit", Translate(QStringLiteral("창에 맞춤")));
    RbActual = radio("RbActual", QStringLiteral("100 %"));
    // Two choices of their own: how the pictures stand, and their scale.
    for (auto [first, second] : {std::pair{RbSideBySide, RbSplit}, std::pair{RbFit, RbActual}}) {
        auto *group = new QButtonGroup(bar);
        group->addButton(first);
        group->addButton(second);
        first->setChecked(true);
        row->addWidget(first);
        row->addWidget(second);
        row->addSpacing(16);
        // Connected after setChecked: applyView uses SldSplit and Canvas, neither of which exists
        // yet while the controls are built.
        connect(group, &QButtonGroup::buttonToggled, this, &TPreviewWindow::applyView);
    }
    row->addStretch(1);
    return bar;
}

void TPreviewWindow::applyView()
{
    SldSplit->setVisible(RbSplit->isChecked());
    Canvas->SetView(RbSplit->isChecked(), RbActual->isChecked(), SldSplit->value());
}

bool TPreviewWindow::IsBusy() const
{
    // A pending pause counts as busy, since a render is already due.
    return !FJobs.isEmpty() || FPause.isActive();
}

void TPreviewWindow::Refresh()
{
    FPause.start();
}

void TPreviewWindow::showSource()
{
    FSourceImage = readOrCopy(FSource.FileName, [this](const QImage &image) {
        FSourceImage = image;
        Canvas->SetImages(FSourceImage, FOutputImage);
        updateLabels();
    });
    Canvas->SetImages(FSourceImage, FOutputImage);
    updateLabels();
}

void TPreviewWindow::render()
{
    // A conversion going on is stopped; the one for the new options follows it.
    if (FRender) {
        // No second job starts: FAgain makes rendered call render again once the cancelled job
        // reports, so at most one render job runs.
        FAgain = true;
        FRender->Cancel();
        return;
    }
    FAgain = false;
    ConversionOptions options = FOptions();
    options.KeepTree = false;
    // Without a usable scratch folder nothing converts; the reason takes the place of the output's
    // facts and FRender stays null.
    if (!FScratch->IsValid()) {
        FOutputNote = ReasonText(Reason(FScratch->IsFull() ? TReasonKind::NoSpace : TReasonKind::ScratchUnavailable));
        updateLabels();
        return;
    }
    // The counter is shared with readOrCopy's folders, so names never clash: if showSource made
    // view1/, the first render makes out2/.
    const QString folder = FScratch->Path() + QStringLiteral("out%1/").arg(++FCount);
    QDir().mkpath(folder);
    options.SavePath = folder;
    // Taken now so the label names the format being made before any result arrives.
    FOutputCaption = options.SaveFormat->Caption;
    FOutputNote = Translate(QStringLiteral("변환 중…"));
    updateLabels();
    FRender = convert(FSource.FileName, FSource.Type, options,
                      [this, folder](const ConversionResult &result) { rendered(result, folder); });
}

void TPreviewWindow::rendered(const ConversionResult &result, const QString &folder)
{
    // Cleared first so that the render called below can start a new job.
    FRender = nullptr;
    // A stopped or outdated result is dropped with its folder, and render reads the options
    // afresh.
    if (FAgain || result.Cancelled) {
        QDir(folder).removeRecursively();
        render();
        return;
    }
    // A failure drops the output shown, so the label gives the reason instead of old facts;
    // Updated is emitted for failures too.
    if (!result.Success || result.Outputs.isEmpty()) {
        QDir(folder).removeRecursively();
        FOutputNote = ReasonText(result.Why ? result.Why : Reason(TReasonKind::Other));
        FOutputFile.clear();
        FOutputImage = QImage();
        Canvas->SetImages(FSourceImage, FOutputImage);
        updateLabels();
        emit Updated();
        return;
    }
    // A document's or a multi-page picture's first page stands for it.
    showOutput(result.Outputs.first(), folder);
}

void TPreviewWindow::showOutput(const QString &output, const QString &folder)
{
    // The previous output's folder goes only now, so that output stayed on screen while the new
    // one was made.
    if (!FShownFolder.isEmpty())
        QDir(FShownFolder).removeRecursively();
    FShownFolder = folder;
    FOutputFile = output;
    FOutputNote.clear();
    const auto show = [this](const QImage &image) {
        FOutputImage = image;
        Canvas->SetImages(FSourceImage, FOutputImage);
        updateLabels();
        emit Updated();
    };
    // readOrCopy either returns the picture or later calls show itself; show runs here only for a
    // direct read, so Updated is emitted once either way.
    const QImage image = readOrCopy(output, show);
    if (!image.isNull())
        show(image);
}

QImage TPreviewWindow::readOrCopy(const QString &path, const std::function<void(const QImage &)> &done)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, such as EXIF rotation.
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    const QString folder = FScratch->Path() + QStringLiteral("view%1/").arg(++FCount);
    // On failure done runs at once with an empty picture, and the caller also gets an empty one.
    if (!FScratch->IsValid() || !QDir().mkpath(folder)) {
        done(QImage());
        return QImage();
    }
    // The copy's job is not kept in FRender, so render never cancels it; folder and done are
    // captured by value because the callback runs after readOrCopy returns.
    convert(path, DetectImageType(path), copyOptions(FOptions(), folder),
            [folder, done](const ConversionResult &result) {
                QImage image;
                if (result.Success && !result.Outputs.isEmpty())
                    image.load(result.Outputs.first());
                // The folder is removed after loading; the picture stays in memory.
                QDir(folder).removeRecursively();
                done(image);
            });
    return QImage();
}

TConversionJob *TPreviewWindow::convert(const QString &fileName, const QString &type,
                                        const ConversionOptions &options, TDone done)
{
    auto *job = new TConversionJob({TJobItem{fileName, type, QString()}}, options, 1, this);
    // Shared because both connections need the result and outlive this call.
    auto result = std::make_shared<ConversionResult>();
    result->Cancelled = true; // until the item reports
    connect(job, &TConversionJob::RowFinished, this,
            [result](int, const ConversionResult &finished) { *result = finished; });
    // The job leaves FJobs and is deleted later, not inside its own signal; done gets the last
    // row's result, still Cancelled if no row reported.
    connect(job, &TConversionJob::Finished, this, [this, job, result, done = std::move(done)](bool) {
        FJobs.removeOne(job);
        job->deleteLater();
        done(*result);
    });
    FJobs.append(job);
    job->Start();
    return job;
}

void TPreviewWindow::updateLabels()
{
    LblSourceInfo->setText(Translate(QStringLiteral("원본")) + QStringLiteral(": ") +
                           factsText(FSourceImage.size(), QFileInfo(FSource.FileName).size()));
    // A note wins over the facts; with neither, only the caption shows, such as "PNG: ".
    QString output = FOutputCaption + QStringLiteral(": ");
    if (!FOutputNote.isEmpty())
        output += FOutputNote;
    else if (!FOutputFile.isEmpty())
        output += factsText(FOutputImage.size(), QFileInfo(FOutputFile).size());
    LblOutputInfo->setText(output);
    // The tooltip holds the whole text when the label cuts it.
    LblOutputInfo->setToolTip(output);
}
