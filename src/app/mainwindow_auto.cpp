// The window's command-line run ("/auto FORMAT PATH..."): the files named
// are converted next to their sources as soon as the window is made, and
// what fails is also printed to standard error for the program that
// started it.

#include "mainwindow.h"

#include "conversion.h"
#include "filelist.h"
#include "formats.h"
#include "themestyledbutton.h"
#include "tools.h"
#include "translate.h"

#include <QDir>
#include <QMessageBox>

#include <cstdio>

namespace
{

void printError(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

bool TFrmZarvelo::StartAutoMode(const QStringList &arguments)
{
    // "/auto FORMAT PATH...": more than two arguments after the program's
    // path, the first exactly "/auto". Anything else is a normal start.
    if (arguments.size() < 4 || arguments.at(1) != QLatin1String("/auto"))
        return false;
    // The format is read as the command line reads it, and never stored.
    const TOutputFormat *format = ParseOutputFormat(arguments.at(2));
    if (format)
        FSaveFormat = format;
    FMode = TWindowMode::Auto;
    ShowStartCaption();
    if (!format || !FormatUnavailableReason(*format).isEmpty()) {
        ShowAutoFormatError(arguments.at(2));
        return true;
    }
    // The tools run in the vendor folder, so a path relative to the folder
    // the program was started from is made absolute first.
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        const QString &path = arguments.at(i);
        AddPath(*FModel, QDir::isRelativePath(path) && !path.isEmpty()
                             ? QDir::currentPath() + QLatin1Char('/') + path
                             : path);
    }
    // The same dispatch as a user's click: the job starts before the window shows.
    BtnStart->click();
    return true;
}

void TFrmZarvelo::ShowAutoFormatError(const QString &given)
{
    // Nothing is added, so nothing can be written; the reason goes to
    // standard error and, once the window runs, to a message box.
    const QString message =
        Translate(QStringLiteral("%s 는 지원하지 않는 형식입니다.")).replace(QStringLiteral("%s"), given);
    printError(message);
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            auto *box = new QMessageBox(QMessageBox::Critical, windowTitle(), message, QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("MsgFormat"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        Qt::QueuedConnection);
}

void TFrmZarvelo::ShowRowFinished(int row, const ConversionResult &result)
{
    // A run started by another program shows its failures there too.
    if (IsAutoMode() && !result.Success)
        printError(FModel->fileInfo(row).FileName + QStringLiteral(": ") +
                   (FModel->reason(row).isEmpty() ? Translate(QStringLiteral("실패")) : FModel->reason(row)));
}
