/*
 * Builds the file list's hover text and gives failed rows a distinct look. RowToolTip joins a
 * row's path, in native separators, with the status cell's tool-tip text. helpEvent shows that
 * text over a band covering the whole row. initStyleOption marks the cells of rows in the Fail
 * state. Both delegate methods act only when the index's model is a TFileListModel, and otherwise
 * leave the event or style to the base class.
 */
#include "filelistdelegate.h"

#include "filelist.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

QString RowToolTip(const TFileListModel &list, int row)
{
    // A row out of range yields an empty string, so no tip is shown.
    if (row < 0 || row >= list.rowCount())
        return QString();
    const QString path = QDir::toNativeSeparators(list.fileInfo(row).FileName);
    const QString outcome = list.data(list.index(row, TFileListModel::ColumnStatus), Qt::ToolTipRole).toString();
    // When the status cell has no tool tip, the tip is just the path; otherwise the outcome
    // follows on a second line.
    return outcome.isEmpty() ? path : path + QLatin1Char('\n') + outcome;
}

QColor TFileListDelegate::AttentionColor()
{
    return QColor(0xC6, 0x28, 0x28);
}

bool TFileListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const auto *list = qobject_cast<const TFileListModel *>(index.model());
    if (!event || event->type() != QEvent::ToolTip || !list || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The tip stays while the pointer is over the same row.
    QRect row = view->visualRect(index);
    // The cell's rectangle keeps its top and bottom but is widened to the viewport's full width,
    // so moving between cells of one row keeps the same tip.
    row.setLeft(0);
    row.setRight(view->viewport()->width());
    QToolTip::showText(event->globalPos(), RowToolTip(*list, index.row()), view->viewport(), row);
    // Returning true marks the event as handled, so the base class does not show the cell's own
    // tip.
    return true;
}

void TFileListDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const auto *list = qobject_cast<const TFileListModel *>(index.model());
    // The row bound guards the state() lookup, and rows that have not failed keep the default
    // look.
    if (!list || index.row() >= list->rowCount() || list->state(index.row()) != TRowState::Fail)
        return;
    if (index.column() == TFileListModel::ColumnName) {
        // The drawing widget's style is preferred; the application style is used when the option
        // carries no widget.
        const QStyle *style = option->widget ? option->widget->style() : QApplication::style();
        option->icon = style->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, option->widget);
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
    if (index.column() == TFileListModel::ColumnStatus) {
        option->palette.setColor(QPalette::Text, AttentionColor());
        option->font.setBold(true);
    }
}
