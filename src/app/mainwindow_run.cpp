// The window's side of a run: starting and cancelling it, the busy state
// with its progress, and the summary with the way to the outputs when it
// has ended.

#include "mainwindow.h"

#include "filelist.h"
#include "indicator.h"
#include "reasons.h"
#include "session.h"
#include "themestyledbutton.h"
#include "translate.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>

namespace
{

// Opens a folder of this machine in the desktop's file manager. False when
// the folder does not exist or could not be opened.
bool openLocalFolder(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

} // namespace

void TFrmZarvelo::BtnStartClick()
{
    if (IsBusy()) {
        CancelJob();
        return;
    }
    if (FMode == TWindowMode::AutoDone) {
        close();
        return;
    }
    Start(false);
}

void TFrmZarvelo::BtnRetryClick()
{
    if (!IsBusy())
        Start(true);
}

void TFrmZarvelo::Start(bool failedOnly)
{
    const ConversionOptions options = CurrentOptions();
    const std::optional<QString> folder = WantedOutputFolder();
    const TStartResult result =
        failedOnly ? FSession->RetryFailed(options, folder) : FSession->StartAll(options, folder);
    if (result == TStartResult::NothingToDo && FModel->rowCount() == 0 && FMode == TWindowMode::Normal)
        ShowNote(Translate(QStringLiteral("변환할 파일이 없습니다. 먼저 파일을 추가하세요 (Ctrl+O).")));
    // Options no file could be converted with: said once, nothing starts.
    if (result == TStartResult::BadOptions)
        ShowNote(ReasonText(FSession->OptionsProblem()));
    if (result != TStartResult::BadOutputFolder)
        return;
    QMessageBox box(QMessageBox::Critical, windowTitle(),
                    Translate(QStringLiteral("저장될 폴더를 다시 입력해주세요.")), QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void TFrmZarvelo::CancelJob()
{
    if (!IsBusy())
        return;
    FSession->Cancel();
    // The job ends as soon as its tools have stopped.
    BtnStart->setEnabled(false);
}

void TFrmZarvelo::ShowBusy(int rows)
{
    // Busy: the button cancels, the settings card cannot be reached.
    LblSummary->hide();
    BtnOpenFolder->hide();
    ProgressBar->setRange(0, rows);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(true);
    ProgressBar->setFormat(QStringLiteral("0 / %1").arg(rows));
    ProgressBar->show();
    ShowStartCaption();
    BtnStart->setEnabled(true);
    BtnHome->setEnabled(false);
    BtnConfig->setEnabled(false);
    Indicator->move(IndicatorBusy);
    Indicator->show();
    Indicator->start();
}

void TFrmZarvelo::ShowProgress(int finished, int total)
{
    QString text = QStringLiteral("%1 / %2").arg(finished).arg(total);
    // Time left from the pace of the files finished so far.
    if (finished > 0 && finished < total) {
        const qint64 left = FSession->ElapsedMs() * (total - finished) / finished;
        text += QStringLiteral(" \u00B7 ") +
                Translate(QStringLiteral("%s 남음")).replace(QStringLiteral("%s"), DurationText(left));
    }
    ProgressBar->setFormat(text);
    ProgressBar->setValue(finished);
}

void TFrmZarvelo::ShowFinished(bool cancelled)
{
    Indicator->stop();
    Indicator->hide();
    Indicator->move(IndicatorIdle);
    ProgressBar->hide();
    ProgressBar->setValue(0);
    if (FMode == TWindowMode::Auto && !cancelled) {
        // The button now closes the window; the format menu is gone for good.
        FMode = TWindowMode::AutoDone;
        BtnStart->setContextMenuPolicy(Qt::NoContextMenu);
    }
    ShowStartCaption();
    BtnStart->setEnabled(true);
    BtnHome->setEnabled(true);
    BtnConfig->setEnabled(FMode == TWindowMode::Normal);

    const QString note = FSession->CancelNote();
    LblSummary->setText(note.isEmpty() ? FSession->Summary()
                                       : note + QLatin1Char('\n') + FSession->Summary());
    LblSummary->show();
    BtnOpenFolder->setVisible(!ResultFolder().isEmpty() && QFileInfo(ResultFolder()).isDir());
    if (FQuitAfterCancel) {
        FQuitAfterCancel = false;
        close();
    }
}

void TFrmZarvelo::OpenResultFolder()
{
    const QString folder = ResultFolder();
    if (openLocalFolder(folder))
        return;
    ShowNote(Translate(QStringLiteral("폴더를 열 수 없습니다: %s")).replace(QStringLiteral("%s"), folder));
}

void TFrmZarvelo::ShowNote(const QString &note)
{
    // A reason's words begin mid-sentence elsewhere; alone they are a sentence.
    QString text = note;
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    LblSummary->setText(text);
    LblSummary->setToolTip(text);
    LblSummary->show();
}
