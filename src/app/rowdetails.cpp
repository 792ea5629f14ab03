/*
 * Builds a read-only dialog with a row's file name, status, reason and printed tool output, plus a
 * button that copies that text.
 */
#include "rowdetails.h"

#include "filelist.h"
#include "translate.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QDialog *ShowRowDetails(const TFileListModel &list, int row, QWidget *parent)
{
    // A row outside the list returns null before any widget is made.
    if (row < 0 || row >= list.rowCount())
        return nullptr;
    const TFileInfo &info = list.fileInfo(row);
    // The text is the path, then the status, then ": reason" only when there is one, then a blank
    // line and the tools' output when there is any.
    QString text = info.FileName + QLatin1Char('\n') + list.status(row);
    if (!list.reason(row).isEmpty())
        text += QStringLiteral(": ") + list.reason(row);
    if (!list.printed(row).isEmpty())
        text += QStringLiteral("\n\n") + list.printed(row);

    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("DlgDetails"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Translate(QStringLiteral("자세히")) + QStringLiteral(" - ") + info.Title);
    dialog->resize(520, 320);
    auto *layout = new QVBoxLayout(dialog);
    auto *edit = new QPlainTextEdit(dialog);
    edit->setObjectName(QStringLiteral("TxtDetails"));
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setPlainText(text);
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton *copy = buttons->addButton(Translate(QStringLiteral("복사")), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("BtnCopy"));
    QObject::connect(copy, &QPushButton::clicked, dialog,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // open shows the dialog window-modal and returns at once; closing it frees it.
    dialog->open();
    return dialog;
}
