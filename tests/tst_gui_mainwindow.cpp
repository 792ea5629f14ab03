// The main window: start-up state, header navigation, the file list's
// delete commands, drops, closing, and translated captions.

#include "filelist.h"
#include "indicator.h"
#include "mainwindow.h"
#include "testutil.h"
#include "theme.h"
#include "translate.h"
#include "translatewidgets.h"
#include "windowparts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGlyphRun>
#include <QRegularExpression>
#include <QTextLayout>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

using namespace windowparts;

namespace {

const QByteArray kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDRxxxx", 20);

QString makeImage(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(kPng);
    return path;
}

// A real picture of noise that takes the image tools a few seconds: a job
// over it stays busy long enough to be looked at.
QString makeSlowImage(const QString &path)
{
    testutil::writeNoisyPng(path, 4000, 3000, 12345);
    return path;
}

using testutil::fileNames;

// Sends a drop of the given local paths to a widget, as a file manager does.
bool drop(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() - 5.0); // the empty part of the list
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    return enter.isAccepted() && event.isAccepted();
}

// Every character of the text maps to a real glyph (not the empty box of
// glyph 0) in the font Qt draws it with, fallback fonts included.
bool drawnWithGlyphs(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitTranslation();
        InitTheme();
    }

    void init() { SetCurrentLanguage(QStringLiteral("en")); }

    void startUpState()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({QStringLiteral("zarvelo"), QStringLiteral("/some/image.png")});

        QCOMPARE(w.minimumSize(), QSize(429, 483));
        QCOMPARE(w.maximumSize(), QSize(429, 483));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(child<QStackedWidget>(w, "PnlMain")->currentIndex(), 0);
        QVERIFY(indicator(w)->isHidden());
        QVERIFY(progressBar(w)->isHidden());
        QVERIFY(btnHome(w)->isChecked());
        QVERIFY(!btnConfig(w)->isChecked());
        QVERIFY(child<QWidget>(w, "BtnDonate")->isHidden());
        QCOMPARE(child<QLineEdit>(w, "EditInfo")->text(), QStringLiteral("Version: 1.0.0"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Zarvelo"));
        QVERIFY(!w.IsAutoMode());
        QCOMPARE(fileList(w)->rowCount(), 0); // a normal start takes no paths from the command line

        QTreeView *list = listFile(w);
        QCOMPARE(list->header()->sectionSize(0), 260);
        QCOMPARE(list->header()->sectionSize(1), 60);
        QCOMPARE(list->header()->sectionSize(2), 60);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!list->isSortingEnabled());

        // Only the list takes drops.
        QVERIFY(list->viewport()->acceptDrops());
        QVERIFY(!btnStart(w)->acceptDrops());
        QVERIFY(!w.acceptDrops());

        // Shown: the theme's bar sits above the header, the cards fill the rest.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(429, 483));
        QCOMPARE(child<QWidget>(w, "PnlHead")->height(), 50);
        QCOMPARE(btnStart(w)->size(), QSize(120, 35));
        QCOMPARE(btnStart(w)->mapTo(&w, QPoint(0, 0)).x() + 120 + 8 + 1 + 3, 429);
    }

    void headerNavigation()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *cards = child<QStackedWidget>(w, "PnlMain");

        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        QCOMPARE(cards->currentIndex(), 1);
        QVERIFY(btnConfig(w)->isChecked());
        QVERIFY(!btnHome(w)->isChecked());
        QTest::mouseClick(btnConfig(w), Qt::LeftButton); // a second click keeps it pressed
        QVERIFY(btnConfig(w)->isChecked());
        QCOMPARE(cards->currentIndex(), 1);

        // Clicking the version text drops the focus.
        auto *quality = child<QWidget>(w, "EditQuality");
        QApplication::setActiveWindow(&w);
        quality->setFocus();
        QTest::mouseClick(child<QLineEdit>(w, "EditInfo"), Qt::LeftButton);
        QVERIFY(!w.focusWidget() || !w.focusWidget()->hasFocus());
        QVERIFY(!quality->hasFocus());

        QTest::mouseClick(btnHome(w), Qt::LeftButton);
        QCOMPARE(cards->currentIndex(), 0);
        QVERIFY(btnHome(w)->isChecked());
        QVERIFY(!btnConfig(w)->isChecked());

        testutil::BrowserStandIn browser;
        QTest::mouseClick(child<QWidget>(w, "ImgLogo"), Qt::LeftButton);
        QCOMPARE(browser.urls.size(), 1);
        QCOMPARE(browser.urls.first().toString(), WebHost() + QStringLiteral("/zarvelo?v=1.0.0.0"));
        QCOMPARE(cards->currentIndex(), 0);
    }

    // A bigger window: the list's name column takes the extra width, the
    // logo stays at the right edge, the start button at the bottom right;
    // both cards fill the window.
    void biggerWindow()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        w.setFixedSize(700, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(listFile(w)->header()->sectionSize(0), 260 + 700 - 429);
        QCOMPARE(listFile(w)->header()->sectionSize(1), 60);
        auto *logo = child<QWidget>(w, "ImgLogo");
        QCOMPARE(logo->size(), QSize(112, 50));
        QCOMPARE(logo->mapTo(&w, QPoint(0, 0)),
                 QPoint(700 - 120 + 3, btnHome(w)->mapTo(&w, QPoint(0, 0)).y() - 10));
        QCOMPARE(btnStart(w)->mapTo(&w, QPoint(0, 0)).x() + 120 + 8 + 1 + 3, 700);
        QVERIFY(btnStart(w)->mapTo(&w, QPoint(0, 35)).y() > 600 - 20);
        btnConfig(w)->click();
        auto *group = child<QWidget>(w, "GrpJob");
        QCOMPARE(group->mapTo(&w, QPoint(group->width(), 0)).x(), 700 - 3 - 8);
    }

    void deleteCommands()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 1; i <= 5; ++i)
            paths << makeImage(dir.path() + QStringLiteral("/%1.png").arg(i));
        TFrmZarvelo w({});
        w.AddFile(paths);
        QCOMPARE(fileNames(fileList(w)), paths);

        QTreeView *list = listFile(w);
        auto *del = child<QAction>(w, "BtnDelete");
        auto *delAll = child<QAction>(w, "BtnDeleteAll");
        const auto select = [list](QList<int> rows) {
            list->selectionModel()->clearSelection();
            for (int row : rows)
                list->selectionModel()->select(list->model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };

        select({1, 3});
        del->trigger();
        QCOMPARE(fileNames(fileList(w)), (QStringList{paths[0], paths[2], paths[4]}));

        // The Delete key follows the same rule.
        select({0});
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(fileNames(fileList(w)), (QStringList{paths[2], paths[4]}));

        // While a job runs the rows stay, and nothing is added.
        w.AddFile({makeSlowImage(dir.path() + "/slow.png")});
        btnStart(w)->click();
        QVERIFY(w.IsBusy());
        select({0, 1});
        del->trigger();
        QTest::keyClick(list, Qt::Key_Delete);
        delAll->trigger();
        w.AddFile({paths[0]});
        QCOMPARE(fileList(w)->rowCount(), 3);
        QVERIFY(w.IsBusy());

        QVERIFY(QTest::qWaitFor([&] { return !w.IsBusy(); }, 120000));
        delAll->trigger();
        QCOMPARE(fileList(w)->rowCount(), 0);
        delAll->trigger(); // on an empty list
        QCOMPARE(fileList(w)->rowCount(), 0);
    }

    // What a new user meets: menu items that cannot apply are disabled, the
    // format is chosen on the home card, the details wrap and copy.
    void newUserDetails()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        TFrmZarvelo w({});
        auto *details = child<QAction>(w, "BtnDetails");
        auto *retry = child<QAction>(w, "BtnRetry");
        auto *deleteAll = child<QAction>(w, "BtnDeleteAll");
        auto *preview = child<QAction>(w, "BtnPreview");
        emit popList(w)->aboutToShow();
        QVERIFY(!preview->isEnabled());
        QVERIFY(!details->isEnabled());
        QVERIFY(!retry->isEnabled());
        QVERIFY(!deleteAll->isEnabled());

        // The format combo lists the table and follows the format menu.
        QComboBox *combo = cmbFormat(w);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, OutputFormatCaptions());
        QCOMPARE(combo->currentText(), saveFormat(w));
        emit combo->activated(2);
        const QString third = OutputFormats()[2].Caption;
        QCOMPARE(saveFormat(w), third);
        QCOMPARE(btnStart(w)->text(), QStringLiteral("Convert to ") + third);
        QCOMPARE(ReadSetting(TSettingId::Format).toString(), third);
        child<QAction>(w, "ChkPNG")->trigger();
        QCOMPARE(combo->currentText(), QStringLiteral("PNG"));

        w.AddFile({makeImage(dir.path() + QStringLiteral("/a.png"))});
        listFile(w)->setCurrentIndex(fileList(w)->index(0, 0));
        emit popList(w)->aboutToShow();
        QVERIFY(preview->isEnabled());
        QVERIFY(details->isEnabled());
        QVERIFY(!retry->isEnabled()); // no failed row
        QVERIFY(deleteAll->isEnabled());

        QDialog *dialog = w.ShowDetails(0);
        QVERIFY(dialog);
        auto *text = dialog->findChild<QPlainTextEdit *>(QStringLiteral("TxtDetails"));
        QCOMPARE(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        auto *copy = dialog->findChild<QPushButton *>(QStringLiteral("BtnCopy"));
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        QGuiApplication::clipboard()->clear();
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), text->toPlainText());
        dialog->close();
    }

    void drops()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        const QString b = makeImage(dir.path() + "/b.png");
        const QString a = makeImage(dir.path() + "/a.png");
        const QString folderImage = makeImage(dir.path() + "/folder/c.png");
        TFrmZarvelo w({});
        QWidget *viewport = listFile(w)->viewport();

        // One list per drop, in drop order; a folder is walked by the intake.
        QVERIFY(drop(viewport, {b, a, dir.path() + "/folder"}));
        QCOMPARE(fileNames(fileList(w)), (QStringList{b, a, folderImage}));

        // The header and the empty part of the list take drops too.
        fileList(w)->clear();
        QVERIFY(drop(listFile(w)->header(), {a}));
        QCOMPARE(fileNames(fileList(w)), QStringList{a});

        // Busy: the drop completes and adds nothing; afterwards drops work again.
        fileList(w)->clear();
        const QString slow = makeSlowImage(dir.path() + "/slow.png");
        w.AddFile({slow});
        btnStart(w)->click();
        QVERIFY(w.IsBusy());
        QVERIFY(drop(viewport, {a}));
        QCOMPARE(fileList(w)->rowCount(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !w.IsBusy(); }, 120000));
        QVERIFY(drop(viewport, {a}));
        QCOMPARE(fileNames(fileList(w)), (QStringList{slow, a}));

        // Something that is no local file is not taken.
        QMimeData text;
        text.setText(QStringLiteral("hello"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(!enter.isAccepted());

        // Closing frees the rows and the drop target: no more drops.
        QVERIFY(w.close());
        QCOMPARE(fileList(w)->rowCount(), 0);
        QVERIFY(!drop(viewport, {a}));
        QCOMPARE(fileList(w)->rowCount(), 0);
    }

    void translatedWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // home, config, headers x3, delete, delete all, group, start, info

        QTest::newRow("ko") << "ko"
                            << QStringList{"처음화면",         "환경설정",       "파일이름", "타입",
                                           "상태",             "선택된 목록 삭제", "모든 목록 삭제", "저장경로",
                                           "JPG 로 변환하기", "버전: 1.0.0"};
        QTest::newRow("en") << "en"
                            << QStringList{"Home",   "Config", "FileName",    "Type",           "Status",
                                           "Delete", "Delete All", "Output Path", "Convert to JPG", "Version: 1.0.0"};
        QTest::newRow("fr") << "fr"
                            << QStringList{"Accueil",   "Config",         "Nom du fichier",   "Type",
                                           "Statut",    "Supprimer",      "Tout supprimer",   "Chemin de sortie",
                                           "Convertir en JPG", "Version: 1.0.0"};
    }

    void translatedWindow()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        testutil::ProgramFolderScope scope;
        SetCurrentLanguage(language);
        TFrmZarvelo w({});

        QCOMPARE(w.windowTitle(), QStringLiteral("Zarvelo"));
        const QStringList got{
            btnHome(w)->text(),
            btnConfig(w)->text(),
            fileList(w)->headerData(0, Qt::Horizontal).toString(),
            fileList(w)->headerData(1, Qt::Horizontal).toString(),
            fileList(w)->headerData(2, Qt::Horizontal).toString(),
            child<QAction>(w, "BtnDelete")->text(),
            child<QAction>(w, "BtnDeleteAll")->text(),
            child<QGroupBox>(w, "GrpOutput")->title(),
            btnStart(w)->text(),
            child<QLineEdit>(w, "EditInfo")->text(),
        };
        QCOMPARE(got, texts);
        // Names of formats and the hint are no translation keys.
        QCOMPARE(child<QAction>(w, "ChkPNG")->text(), QStringLiteral("PNG"));
        QCOMPARE(child<QWidget>(w, "EditQuality")->toolTip(), QStringLiteral("손실 압축시 적용"));
    }

    // The keyboard reaches what the mouse does: Enter (and the keypad's) on
    // the focused start button presses it, Shift+F10 opens the list's menu.
    void keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    void keyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // With an empty list a press says to add files first.
        btnStart(w)->setFocus();
        QTest::keyClick(btnStart(w), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(QTest::qWaitFor([&] { return lblSummary(w)->isVisible(); }, 3000));
        QVERIFY2(lblSummary(w)->text().contains(QStringLiteral("Ctrl+O")), qPrintable(lblSummary(w)->text()));

        QTreeView *list = child<QTreeView>(w, "ListFile");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(QTest::qWaitFor([&] { return popList(w)->isVisible(); }, 3000));
        popList(w)->close();
    }

    // Tab walks the settings card as it reads: row by row from the top, and
    // left to right within a row.
    void tabFollowsCardLayout()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        btnConfig(w)->click();
        child<QCheckBox>(w, "ChkWidth")->setChecked(true); // its controls are stops too
        auto *card = child<TSettingsCard>(w, "PnlSetting");

        // The card's stops in the order of the focus chain.
        QList<QWidget *> stops;
        for (QWidget *at = card->nextInFocusChain(); at != card; at = at->nextInFocusChain()) {
            const QWidget *parent = at->parentWidget();
            const bool part = qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent);
            if (card->isAncestorOf(at) && !part && at->isVisible() && at->isEnabled() &&
                (at->focusPolicy() & Qt::TabFocus) && !stops.contains(at))
                stops << at;
        }
        QVERIFY(stops.size() > 10);
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QRect a(stops[i - 1]->mapTo(card, QPoint(0, 0)), stops[i - 1]->size());
            const QRect b(stops[i]->mapTo(card, QPoint(0, 0)), stops[i]->size());
            const bool sameRow = b.top() <= a.bottom() && a.top() <= b.bottom();
            QVERIFY2(sameRow ? b.left() > a.left() : b.top() > a.top(),
                     qPrintable(stops[i - 1]->objectName() + QStringLiteral(" -> ") + stops[i]->objectName()));
        }
    }

    // Every row tells its full path on hover (two files of one name stay
    // apart), with what the list says of its outcome; a failed row is set off
    // by more than its word: a mark before its name, its status in red.
    void rowHoverAndFailedLook()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        const QString first = makeImage(dir.path() + QStringLiteral("/one/same.png"));
        const QString second = makeImage(dir.path() + QStringLiteral("/two/same.png"));
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.AddFile({first, second});
        TFileListModel *list = fileList(w);
        list->setFailed(1, Reason(TReasonKind::NotAnImage), QString());
        QTreeView *view = listFile(w);
        view->clearSelection();
        view->setCurrentIndex(QModelIndex());

        const auto tipOver = [view](const QModelIndex &index) {
            const QPoint at = view->visualRect(index).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipOver(list->index(0, TFileListModel::ColumnName)), QDir::toNativeSeparators(first));
        QCOMPARE(tipOver(list->index(1, TFileListModel::ColumnType)),
                 QDir::toNativeSeparators(second) + QLatin1Char('\n') + list->reason(1));
        QToolTip::hideText();

        // Reddish pixels of a cell as drawn.
        const QImage drawn = view->viewport()->grab().toImage();
        const auto reddish = [&](int row, int column) {
            const QRect cell = view->visualRect(list->index(row, column)) & drawn.rect();
            int count = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QColor c = drawn.pixelColor(x, y);
                    count += c.red() > 150 && c.green() < 110 && c.blue() < 110;
                }
            return count;
        };
        QCOMPARE(reddish(0, TFileListModel::ColumnName), 0);
        QCOMPARE(reddish(0, TFileListModel::ColumnStatus), 0);
        QVERIFY(reddish(1, TFileListModel::ColumnName) > 0);
        QVERIFY(reddish(1, TFileListModel::ColumnStatus) > 0);
    }

    // A note shows whole, in every language: a settings file naming a
    // format the program does not write is said once, in words that fit
    // inside the window.
    void unknownFormatNoteShows_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"ko", "en", "ja", "zh", "ru", "it", "fr"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void unknownFormatNoteShows()
    {
        QFETCH(QString, language);
        testutil::ProgramFolderScope scope;
        QVERIFY(testutil::writeFile(scope.iniPath(), "[Config]\nformat=bmp\n"));
        SetCurrentLanguage(language);
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *note = lblSummary(w);
        QVERIFY(note->isVisible());
        QVERIFY2(note->text().contains(QStringLiteral("bmp")) && note->text().contains(QStringLiteral("JPG")),
                 qPrintable(note->text()));
        QVERIFY2(note->width() > 0, qPrintable(QString::number(note->width())));
        QVERIFY(note->heightForWidth(note->width()) <= note->height());
        const QRect shown(note->mapTo(&w, QPoint(0, 0)), note->size());
        QVERIFY(w.rect().contains(shown));
        QVERIFY(!shown.intersects(QRect(btnStart(w)->mapTo(&w, QPoint(0, 0)), btnStart(w)->size())));
        // The file now names the format used: the next start says nothing.
        TFrmZarvelo again({});
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QVERIFY(!lblSummary(again)->isVisible());
    }

    // Qt's own dialogs speak the window's language: the standard buttons
    // and the file dialog's captions come from Qt's installed translation.
    void qtDialogsTranslated_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("fr") << "fr" << "Annuler";
        QTest::newRow("ja") << "ja" << QStringLiteral("キャンセル");
        QTest::newRow("ru") << "ru" << QStringLiteral("Отмена");
        QTest::newRow("en") << "en" << "Cancel";
    }

    void qtDialogsTranslated()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QVERIFY(InstallQtTranslation(language));
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        QString shown = box.button(QDialogButtonBox::Cancel)->text();
        InstallQtTranslation(QStringLiteral("en"));
        QCOMPARE(shown.remove(QRegularExpression(QStringLiteral("\\s*\\(&.\\)$"))), cancel);
    }

    // Japanese and Chinese captions are drawn with real glyphs, not empty
    // boxes: every character of every caption of the window maps to a glyph
    // of the font (or the fallback) the window draws it with.
    void cjkCaptionsHaveGlyphs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("ja") << "ja";
        QTest::newRow("zh") << "zh";
        QTest::newRow("ko") << "ko";
    }

    void cjkCaptionsHaveGlyphs()
    {
        QFETCH(QString, language);
        // The check itself sees a character no font has.
        QVERIFY(!drawnWithGlyphs(QString::fromUcs4(U"\U0010FFFD"), QFont()));
        testutil::ProgramFolderScope scope;
        SetCurrentLanguage(language);
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        btnStart(w)->click(); // the empty-list note
        int checked = 0;
        for (QWidget *part : w.findChildren<QWidget *>()) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(part))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(part))
                text = button->text();
            if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
                continue;
            ++checked;
            QVERIFY2(drawnWithGlyphs(text, part->font()), qPrintable(part->objectName() + ": " + text));
        }
        QVERIFY(checked > 5);
        SetCurrentLanguage(QStringLiteral("en"));
    }

    // A window's own title is translated with English; everything inside it
    // with the language in force.
    void windowTitleRule()
    {
        QWidget form;
        form.setWindowTitle(QStringLiteral("처음화면"));
        auto *label = new QLabel(QStringLiteral("처음화면"), &form);
        auto *check = new QCheckBox(QStringLiteral("너비(px)"), &form);
        auto *combo = new QComboBox(&form);
        combo->addItems({QStringLiteral("처음화면"), QStringLiteral("JPG")});
        auto *edit = new QLineEdit(QStringLiteral("처음화면"), &form);
        auto *menu = new QMenu(&form);
        QAction *item = menu->addAction(QStringLiteral("선택된 목록 삭제"));
        QMenu *sub = menu->addMenu(QStringLiteral("모든 목록 삭제"));
        QAction *subItem = sub->addAction(QStringLiteral("성공"));

        TranslateComponent(&form, QStringLiteral("fr"));
        QCOMPARE(CurrentLanguage(), QStringLiteral("fr"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Home"));
        QCOMPARE(label->text(), QStringLiteral("Accueil"));
        QCOMPARE(check->text(), QStringLiteral("Larg(px)"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Accueil"));
        QCOMPARE(combo->itemText(1), QStringLiteral("JPG"));
        QCOMPARE(edit->text(), QStringLiteral("처음화면"));
        QCOMPARE(item->text(), QStringLiteral("Supprimer"));
        QCOMPARE(sub->title(), QStringLiteral("Tout supprimer"));
        QCOMPARE(subItem->text(), QStringLiteral("Succès"));

        // Korean in force: nothing changes, the title included.
        QWidget korean;
        korean.setWindowTitle(QStringLiteral("처음화면"));
        TranslateComponent(&korean, QStringLiteral("ko"));
        QCOMPARE(korean.windowTitle(), QStringLiteral("처음화면"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_gui_mainwindow.moc"
