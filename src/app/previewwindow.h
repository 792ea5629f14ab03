#pragma once

#include "conversion.h"
#include "job.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QRadioButton;
class QScrollArea;
class QSlider;
class TConversionJob;
class TPreviewCanvas;
class TScratchFolder;

// A window that shows a listed file beside its output at the options in
// force, side by side or over each other with a split slider, fitted or at
// 100 %, with both files' dimensions and sizes. The output is made by a
// conversion job of its own, as a run would make it, into a scratch folder:
// nothing is ever written beside the source. Pictures Qt cannot read (a
// PDF, a TIFF, WEBP, AVIF) are shown through a PNG copy made the same way.
// Frees itself when closed.
class TPreviewWindow : public QWidget
{
    Q_OBJECT
  public:
    // options: the options a run would use now, read at every conversion.
    TPreviewWindow(const QString &fileName, const QString &type, std::function<ConversionOptions()> options,
                   QWidget *parent);
    ~TPreviewWindow() override;

    QString SourceFile() const { return FSource.FileName; }
    // Converts again with the options as they stand, after a short pause,
    // so that quick changes (typing a width) give one conversion.
    void Refresh();
    // Whether a conversion for the window is going on or waiting.
    bool IsBusy() const;
    // The output shown; empty while none is (converting, failed).
    QString OutputFile() const { return FOutputFile; }

  signals:
    // A conversion ended and its outcome is shown.
    void Updated();

  private:
    using TDone = std::function<void(const ConversionResult &)>;
    QWidget *buildControls();
    void showSource();
    void render();
    void rendered(const ConversionResult &result, const QString &folder);
    void showOutput(const QString &output, const QString &folder);
    // Runs item through a job of its own; done gets its result on this
    // thread (Cancelled set when it was stopped).
    TConversionJob *convert(const QString &fileName, const QString &type, const ConversionOptions &options,
                            TDone done);
    // The picture at path, or an empty one to be made through a PNG copy
    // (then done is called with it).
    QImage readOrCopy(const QString &path, const std::function<void(const QImage &)> &done);
    void updateLabels();
    void applyView();

    TJobItem FSource;
    std::function<ConversionOptions()> FOptions;
    std::unique_ptr<TScratchFolder> FScratch;
    QList<TConversionJob *> FJobs;  // every job running for the window
    TConversionJob *FRender = nullptr; // the job making the output, while it runs
    bool FAgain = false;            // the options changed while FRender ran
    int FCount = 0;                 // folders made in the scratch folder
    QString FShownFolder;           // the folder of the output shown
    QString FOutputFile;
    QString FOutputCaption;         // the format of the output made or being made
    QString FOutputNote;            // instead of the output's facts: converting, or why it failed
    QImage FSourceImage;
    QImage FOutputImage;
    QTimer FPause;

    TPreviewCanvas *Canvas = nullptr;
    QScrollArea *Scroll = nullptr;
    QRadioButton *RbSideBySide = nullptr;
    QRadioButton *RbSplit = nullptr;
    QRadioButton *RbFit = nullptr;
    QRadioButton *RbActual = nullptr;
    QSlider *SldSplit = nullptr;
    QLabel *LblSourceInfo = nullptr;
    QLabel *LblOutputInfo = nullptr;
};
