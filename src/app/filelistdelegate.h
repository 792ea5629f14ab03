#pragma once

#include <QStyledItemDelegate>

class TFileListModel;

// The file list's hover text: the row's full path, then what the list says
// about its outcome (a failure's reason, a note, whose output it is).
QString RowToolTip(const TFileListModel &list, int row);

// Draws the file list's rows: a failed row carries an attention mark before
// its name and its status in the attention colour, so that it stands out by
// more than its word; every row shows RowToolTip on hover.
class TFileListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The red a failed row's status is written in.
    static QColor AttentionColor();

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
