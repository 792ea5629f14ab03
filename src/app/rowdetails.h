#pragma once

class QDialog;
class QWidget;
class TFileListModel;

// Shows a row of the list in a dialog over parent: its path, state, reason
// and the tools' output, read-only and copyable. The dialog frees itself
// when closed. Null for a row the list does not have.
QDialog *ShowRowDetails(const TFileListModel &list, int row, QWidget *parent);
