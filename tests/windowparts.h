#pragma once

// The main window's parts as the GUI tests reach them: by the object names
// the window gives its members (the member's own name), so that the window
// needs no accessors of its own for tests.

#include "filelist.h"
#include "indicator.h"
#include "mainwindow.h"
#include "settingscard.h"
#include "themestyledbutton.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>

namespace windowparts
{

// The descendant of that type and name; a missing part ends the test
// program with its name, not with a null pointer further on.
template <typename T> T *child(const QObject &window, const QString &name)
{
    T *found = window.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

inline QTreeView *listFile(const QWidget &w)
{
    return child<QTreeView>(w, "ListFile");
}
inline TFileListModel *fileList(const QWidget &w)
{
    auto *model = qobject_cast<TFileListModel *>(listFile(w)->model());
    if (!model)
        qFatal("the file list shows no TFileListModel");
    return model;
}
inline TStyledButton *btnStart(const QWidget &w)
{
    return child<TStyledButton>(w, "BtnStart");
}
inline TStyledButton *btnHome(const QWidget &w)
{
    return child<TStyledButton>(w, "BtnHome");
}
inline TStyledButton *btnConfig(const QWidget &w)
{
    return child<TStyledButton>(w, "BtnConfig");
}
inline QLabel *lblSummary(const QWidget &w)
{
    return child<QLabel>(w, "LblSummary");
}
inline QToolButton *btnOpenFolder(const QWidget &w)
{
    return child<QToolButton>(w, "BtnOpenFolder");
}
inline QProgressBar *progressBar(const QWidget &w)
{
    return child<QProgressBar>(w, "ProgressBar");
}
inline TIndicator *indicator(const QWidget &w)
{
    return child<TIndicator>(w, "Indicator");
}
inline QComboBox *cmbFormat(const QWidget &w)
{
    return child<QComboBox>(w, "CmbFormat");
}
inline QMenu *popList(const QWidget &w)
{
    return child<QMenu>(w, "PopList");
}
inline QMenu *popSave(const QWidget &w)
{
    return child<QMenu>(w, "PopSave");
}
// The settings card's "output folder" choice; its caption is the folder.
inline QRadioButton *chkPath2(const QWidget &w)
{
    return child<QRadioButton>(w, "ChkPath_2");
}
// The output folder the settings card holds (the savepath setting).
inline QString outputFolder(const QWidget &w)
{
    return child<TSettingsCard>(w, "PnlSetting")->OutputFolder();
}
// The format the next run converts to.
inline QString saveFormat(const TFrmZarvelo &w)
{
    return w.CurrentOptions().SaveFormat->Caption;
}

} // namespace windowparts
