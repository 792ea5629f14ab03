// The settings card: loading (with the write-backs its controls cause), the
// handlers that store every change at once, the format menu and the folder
// picker.

#include "common.h"
#include "config.h"
#include "filelist.h"
#include "mainwindow.h"
#include "testutil.h"
#include "platform.h"
#include "theme.h"
#include "tools.h"
#include "translate.h"
#include "windowparts.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace windowparts;

namespace {

// The six format captions: each has a radio button named "Btn" plus the caption and a menu action
// named "Chk" plus the caption, and checkedFormat walks them in this order.
const QStringList kFormats{"JPG", "PNG", "GIF", "WEBP", "TIFF", "AVIF"};

// The settings file with the system's line breaks read as LF: which breaks
// a new file gets is the settings tests' business, here only entries count.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a comparison against expected
    // contents then fails rather than stopping the test here.
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace(NativeLineBreak(), "\n") : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    // Opening with WriteOnly truncates any existing file; tests write the settings file before
    // building the window so that the window loads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The format radio button that is checked, or "" when none is.
QString checkedFormat(QWidget &w)
{
    // Every checked button's caption is appended, so two checked buttons give a joined string such
    // as "JPGPNG" that matches no single expected format.
    QString checked;
    for (const QString &format : kFormats) {
        if (child<QRadioButton>(w, "Btn" + format)->isChecked())
            checked += format;
    }
    return checked;
}

// A window shown and active, so that key input and focus changes reach it.
void showActive(QWidget &w)
{
    // Key clicks go to the focus widget, and focus moves only in an active window, so typing tests
    // and focus-out clamping both depend on this wait.
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Picks name in a preset list as a person would.
void pick(QComboBox *list, const QString &name)
{
    // findText gives -1 for a missing name; index 0 is refused as well, so only entries after the
    // first can be picked.
    const int index = list->findText(name);
    QVERIFY2(index > 0, qPrintable(name));
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices;
    // emitting it by hand runs the handlers a person's pick would reach.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Answers the next modal dialog with answer and notes its text (an input
// dialog's label, a message box's text). Set up before the dialog opens.
struct NextDialog {
    // Set once the poll has found a modal widget and handed it to the answer.
    bool seen = false;
    // The input dialog's label or the message box's text; it stays empty for any other kind of
    // modal widget.
    QString text;
    // Polls every 10 ms, up to attempts more times (300 by default, about three seconds), because
    // the dialog only opens after the triggering click, and the timer then fires inside the
    // dialog's own event loop.
    void arm(std::function<void(QWidget *)> answer, int attempts = 300)
    {
        // The lambda captures this, so the NextDialog must outlive the dialog it answers; each
        // test keeps it on its stack across the click.
        QTimer::singleShot(10, [this, answer, attempts] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                // Re-arming with one attempt fewer gives up silently at zero, leaving seen false
                // for the caller's QVERIFY.
                if (attempts > 0)
                    arm(answer, attempts - 1);
                return;
            }
            seen = true;
            if (auto *input = qobject_cast<QInputDialog *>(modal))
                text = input->labelText();
            else if (auto *box = qobject_cast<QMessageBox *>(modal))
                text = box->text();
            answer(modal);
        });
    }
};

} // namespace

// Each slot builds a fresh main window inside a ProgramFolderScope whose settings file (iniPath)
// is seeded before construction and read back after each action, so one comparison covers both
// what loading wrote and what a handler stored.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Translations and theme are set up once for all slots, before any window exists.
        InitTranslation();
        InitTheme();
    }

    // Runs before every slot and data row; fitsInEveryLanguage switches the language, and without
    // this reset later slots would compare English captions against another language.
    void init() { SetCurrentLanguage(QStringLiteral("en")); }

    void firstStart()
    {
        // No settings file is written, so the window starts from its defaults.
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});

        QCOMPARE(checkedFormat(w), QStringLiteral("JPG"));
        QCOMPARE(saveFormat(w), QStringLiteral("JPG"));
        QCOMPARE(btnStart(w)->text(), QStringLiteral("Convert to JPG"));
        // The default output folder lies under the desktop, and the second output radio button
        // uses that path as its caption.
        QCOMPARE(outputFolder(w), GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Zarvelo"));
        QCOMPARE(chkPath2(w)->text(), outputFolder(w));
        QVERIFY(child<QRadioButton>(w, "ChkPath_1")->isChecked());
        QVERIFY(!chkPath2(w)->isChecked());
        QVERIFY(!child<QCheckBox>(w, "ChkWidth")->isChecked());
        QVERIFY(!child<QSpinBox>(w, "EditWidth")->isEnabled());
        QCOMPARE(child<QSpinBox>(w, "EditWidth")->value(), 540);
        QCOMPARE(child<QSpinBox>(w, "EditQuality")->value(), 75);
        // Loading writes exactly two entries, save=1 and format=JPG, because setting those
        // controls runs their store handlers; width, quality and the rest stay unwritten at their
        // defaults.
        QCOMPARE(readAll(scope.iniPath()), QByteArray("[Config]\nsave=1\nformat=JPG\n"));

        // With the first output choice checked, SavePath in the options is empty even though a
        // folder is shown on the card.
        const ConversionOptions options = w.CurrentOptions();
        QCOMPARE(options.SaveFormat->Caption, QStringLiteral("JPG"));
        QVERIFY(options.SavePath.isEmpty());
        QVERIFY(!options.UseWidth);
        QCOMPARE(options.Width, 540);
        QCOMPARE(options.Quality, 75);
    }

    void storedFile_data()
    {
        // Each row seeds the file with stored, then checks the controls and the file as rewritten
        // during loading.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("radio"); // checked format button, "" for none
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("intoFolder"); // ChkPath_2 checked
        QTest::addColumn<bool>("useWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QByteArray>("written");

        const QByteArray h("[Config]\n");
        // save accepts only 1 and 2: 2 checks the folder choice, while 0, 3 and non-numeric text
        // fall back to 1 and are rewritten as save=1.
        QTest::newRow("save 2") << h + "save=2\n"
                                << "JPG" << "Convert to JPG" << true << false << 540 << 75
                                << h + "save=2\nformat=JPG\n";
        QTest::newRow("save 0") << h + "save=0\n"
                                << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                << h + "save=1\nformat=JPG\n";
        QTest::newRow("save 3") << h + "save=3\n"
                                << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                << h + "save=1\nformat=JPG\n";
        QTest::newRow("save x") << h + "save=x\n"
                                << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                << h + "save=1\nformat=JPG\n";
        // Format matches regardless of case and is rewritten in upper case; keys already in the
        // file keep their place and missing ones are appended, so format=JPG stays ahead of
        // save=1.
        QTest::newRow("format jpg") << h + "format=jpg\nsave=1\n"
                                    << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                    << h + "format=JPG\nsave=1\n";
        // An unknown format such as BMP falls back to JPG, and the appended save=1 follows it.
        QTest::newRow("format BMP") << h + "format=BMP\n"
                                    << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                    << h + "format=JPG\nsave=1\n";
        QTest::newRow("format PNG") << h + "format=PNG\nsave=1\n"
                                    << "PNG" << "Convert to PNG" << false << false << 540 << 75
                                    << h + "format=PNG\nsave=1\n";
        // Quality is held to 40..100: 30 becomes 40 and 150 becomes 100, each rewritten into the
        // file, while 75 is kept as it is.
        QTest::newRow("quality 30") << h + "quality=30\n"
                                    << "JPG" << "Convert to JPG" << false << false << 540 << 40
                                    << h + "quality=40\nsave=1\nformat=JPG\n";
        QTest::newRow("quality 150") << h + "quality=150\n"
                                     << "JPG" << "Convert to JPG" << false << false << 540 << 100
                                     << h + "quality=100\nsave=1\nformat=JPG\n";
        QTest::newRow("quality 75") << h + "quality=75\n"
                                    << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                    << h + "quality=75\nsave=1\nformat=JPG\n";
        // The width text is read with its base prefix: 0x400 is 1024, written back in decimal.
        QTest::newRow("width 0x400") << h + "width=0x400\n"
                                     << "JPG" << "Convert to JPG" << false << false << 1024 << 75
                                     << h + "width=1024\nsave=1\nformat=JPG\n";
        // Any nonzero resize_w turns resizing on, enables the width box and is rewritten as 1.
        QTest::newRow("resize_w 7") << h + "resize_w=7\n"
                                    << "JPG" << "Convert to JPG" << false << true << 540 << 75
                                    << h + "resize_w=1\nsave=1\nformat=JPG\n";
        // An empty format value is treated like an unknown one and replaced by JPG.
        QTest::newRow("empty format") << h + "format=\nsave=1\n"
                                      << "JPG" << "Convert to JPG" << false << false << 540 << 75
                                      << h + "format=JPG\nsave=1\n";
    }

    void storedFile()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, radio);
        QFETCH(QString, caption);
        QFETCH(bool, intoFolder);
        QFETCH(bool, useWidth);
        QFETCH(int, width);
        QFETCH(int, quality);
        QFETCH(QByteArray, written);

        testutil::ProgramFolderScope scope;
        writeAll(scope.iniPath(), stored);
        TFrmZarvelo w({});

        QCOMPARE(checkedFormat(w), radio);
        QCOMPARE(btnStart(w)->text(), caption);
        QCOMPARE(chkPath2(w)->isChecked(), intoFolder);
        // The two output radio buttons are exclusive: for every row exactly one of them is
        // checked.
        QCOMPARE(child<QRadioButton>(w, "ChkPath_1")->isChecked(), !intoFolder);
        QCOMPARE(child<QCheckBox>(w, "ChkWidth")->isChecked(), useWidth);
        QCOMPARE(child<QSpinBox>(w, "EditWidth")->isEnabled(), useWidth);
        QCOMPARE(child<QSpinBox>(w, "EditWidth")->value(), width);
        QCOMPARE(child<QSpinBox>(w, "EditQuality")->value(), quality);
        QCOMPARE(readAll(scope.iniPath()), written);
        // A run converts to the format its button names.
        QCOMPARE(QStringLiteral("Convert to ") + w.CurrentOptions().SaveFormat->Caption, caption);
    }

    void storedFolder()
    {
        testutil::ProgramFolderScope scope;
        // A path with spaces and an ampersand is shown verbatim; loading only appends the missing
        // format=JPG after the existing keys.
        writeAll(scope.iniPath(), "[Config]\nsavepath=/tmp/Tom & Jerry\nsave=2\n");
        TFrmZarvelo w({});
        QCOMPARE(outputFolder(w), QStringLiteral("/tmp/Tom & Jerry"));
        QVERIFY(chkPath2(w)->isChecked());
        QCOMPARE(readAll(scope.iniPath()), QByteArray("[Config]\nsavepath=/tmp/Tom & Jerry\nsave=2\nformat=JPG\n"));
    }

    // Every change of a box's text is stored; leaving the quality box pulls
    // its value into 40..100.
    void typing()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        showActive(w);
        // The settings card is opened first so its boxes are visible and can take focus.
        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        auto *quality = child<QSpinBox>(w, "EditQuality");
        // Returns the text after key= in the current file, or an empty string when the key is
        // absent, so every check reads the file rather than the control.
        const auto stored = [&scope](const char *key) {
            for (const QByteArray &line : readAll(scope.iniPath()).split('\n')) {
                if (line.startsWith(QByteArray(key) + '='))
                    return QString::fromUtf8(line.mid(int(qstrlen(key)) + 1));
            }
            return QString();
        };

        quality->setFocus();
        quality->selectAll();
        // While typing, each text change is stored as it stands, even 8, which lies below the
        // lower bound of 40; the options follow the text too.
        QTest::keyClick(quality, Qt::Key_8);
        QCOMPARE(stored("quality"), QStringLiteral("8"));
        QCOMPARE(w.CurrentOptions().Quality, 8);
        QTest::keyClick(quality, Qt::Key_5);
        QCOMPARE(stored("quality"), QStringLiteral("85"));

        // Backspace from 85 stores 8 again; moving focus away then pulls 8 up to 40, which is
        // stored as well.
        QTest::keyClick(quality, Qt::Key_Backspace);
        QCOMPARE(stored("quality"), QStringLiteral("8"));
        child<QCheckBox>(w, "ChkWidth")->setFocus(); // leave the box
        QCOMPARE(quality->value(), 40);
        QCOMPARE(stored("quality"), QStringLiteral("40"));

        quality->setFocus();
        quality->selectAll();
        // Emptying the box keeps 40 in the file rather than storing an empty value.
        QTest::keyClick(quality, Qt::Key_Backspace);
        QCOMPARE(stored("quality"), QStringLiteral("40")); // empty text counts as the lower bound
        QTest::keyClicks(quality, "70");
        QCOMPARE(stored("quality"), QStringLiteral("70"));
        QTest::keyClick(quality, Qt::Key_Up); // an arrow step is a change too
        QCOMPARE(stored("quality"), QStringLiteral("71"));

        auto *check = child<QCheckBox>(w, "ChkWidth");
        auto *width = child<QSpinBox>(w, "EditWidth");
        // Ticking the resize box stores resize_w=1 and enables the width box; emptying the width
        // stores 0, with no lower bound applied while typing.
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(stored("resize_w"), QStringLiteral("1"));
        QVERIFY(width->isEnabled());
        width->setFocus();
        width->selectAll();
        QTest::keyClick(width, Qt::Key_Backspace);
        QCOMPARE(stored("width"), QStringLiteral("0"));
        QTest::keyClicks(width, "1200");
        QCOMPARE(stored("width"), QStringLiteral("1200"));
        QVERIFY(w.CurrentOptions().UseWidth);
        QCOMPARE(w.CurrentOptions().Width, 1200);
        // Unticking stores 0 and greys the width box out again.
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(stored("resize_w"), QStringLiteral("0"));
        QVERIFY(!width->isEnabled());
    }

    void formatChoices()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        showActive(w);

        // The start button's own menu.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10), btnStart(w)->mapToGlobal(QPoint(10, 10)));
        // A context menu event sent straight to the start button shows the format popup; it is
        // hidden again before the action is triggered so no popup stays open.
        QApplication::sendEvent(btnStart(w), &menuEvent);
        QVERIFY(popSave(w)->isVisible());
        popSave(w)->hide();
        // Triggering the PNG action renames the start button, checks the matching radio button and
        // rewrites format in the file.
        child<QAction>(w, "ChkPNG")->trigger();
        QCOMPARE(btnStart(w)->text(), QStringLiteral("Convert to PNG"));
        QCOMPARE(checkedFormat(w), QStringLiteral("PNG"));
        QCOMPARE(readAll(scope.iniPath()), QByteArray("[Config]\nsave=1\nformat=PNG\n"));

        // The radio buttons of the settings card.
        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        // A radio button on the card sets the same format: the home format box, the start caption
        // and the file all follow it.
        QTest::mouseClick(child<QRadioButton>(w, "BtnWEBP"), Qt::LeftButton);
        QCOMPARE(saveFormat(w), QStringLiteral("WEBP"));
        QCOMPARE(btnStart(w)->text(), QStringLiteral("Convert to WEBP"));
        QCOMPARE(readAll(scope.iniPath()), QByteArray("[Config]\nsave=1\nformat=WEBP\n"));

        // The output radio buttons store 1 or 2.
        QTest::mouseClick(chkPath2(w), Qt::LeftButton, {}, QPoint(6, chkPath2(w)->height() / 2));
        // The click above lands near the left edge, on the indicator, since the caption is a long
        // folder path and a point in the middle may fall outside the area a radio button takes
        // clicks on; the file then holds save=2.
        QCOMPARE(readAll(scope.iniPath()), QByteArray("[Config]\nsave=2\nformat=WEBP\n"));

        // A disabled start button (a job runs) opens no menu.
        btnStart(w)->setEnabled(false);
        // The same event object is sent again, now to a disabled button.
        QApplication::sendEvent(btnStart(w), &menuEvent);
        QVERIFY(!popSave(w)->isVisible());
    }

    void folderPicker_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("stored"); // savepath, below the temporary folder ("" for none)
        // The folder it opens in: below the temporary folder; ".." for its
        // parent (the stored folder shown selected there); "~" for home.
        QTest::addColumn<QString>("opensAt");
        // The stored folder is the temporary folder itself, which exists, so the dialog opens in
        // its parent.
        QTest::newRow("chosen, stored folder exists") << true << "" << "..";
        // Neither the stored folder nor its parent exists, so the dialog opens at the nearest
        // existing ancestor, the temporary folder.
        QTest::newRow("chosen, stored folder gone: nearest parent") << true << "/gone/deeper" << "";
        // A missing folder one level down also opens in the temporary folder; cancelling must
        // leave the file as it was.
        QTest::newRow("cancelled") << false << "/gone" << "";
        // A relative path is not used as a start folder; the dialog opens in the home folder
        // instead.
        QTest::newRow("relative stored folder: home") << false << "relative" << "~";
    }

    // The picker opens in a folder that exists; a confirmed folder is stored,
    // shown and selected as the output (save=2); cancel changes nothing.
    void folderPicker()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, stored);
        QFETCH(QString, opensAt);
        testutil::ProgramFolderScope scope;
        QTemporaryDir target;
        // The "relative" row keeps the text as written; the other rows name a path below the
        // temporary folder, which exists while target lives.
        const QString storedPath = stored == "relative" ? stored : target.path() + stored;
        writeAll(scope.iniPath(), "[Config]\nsavepath=" + storedPath.toUtf8() + "\n");
        TFrmZarvelo w({});
        showActive(w);
        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        QCOMPARE(outputFolder(w), storedPath);
        // Loading has already appended save=1 and format=JPG, so after a confirm the expected file
        // is this copy with savepath and the save value replaced.
        const QByteArray fileBefore = readAll(scope.iniPath());

        QString title, accept, openedAt;
        // A zero timer fires once the dialog's own event loop runs; when the active modal widget
        // is not a QFileDialog it does nothing, title stays empty and the comparisons below fail.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            accept = dialog->labelText(QFileDialog::Accept);
            openedAt = dialog->directory().absolutePath();
            if (confirm) {
                // The dialog is pointed at the temporary folder before that folder is selected, so
                // accepting returns it.
                dialog->setDirectory(target.path());
                dialog->selectFile(target.path());
                // accept is reached through the meta-object because QFileDialog declares its
                // override of QDialog::accept as protected.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        QTest::mouseClick(child<QWidget>(w, "BtnSaveDir"), Qt::LeftButton);

        QCOMPARE(title, QStringLiteral("Select Folder"));
        QCOMPARE(accept, QStringLiteral("OK"));
        // Home is made absolute just as the dialog's directory is, so the strings compare equal;
        // ".." means the parent of the temporary folder.
        const QString expectedStart = opensAt == "~"    ? QDir(QDir::homePath()).absolutePath()
                                      : opensAt == ".." ? QFileInfo(target.path()).absolutePath()
                                                        : target.path() + opensAt;
        QCOMPARE(openedAt, expectedStart);
        QCOMPARE(chkPath2(w)->isChecked(), confirm);
        if (confirm) {
            QCOMPARE(outputFolder(w), target.path());
            QCOMPARE(chkPath2(w)->text(), target.path());
            // Confirming replaces only savepath and turns save=1 into save=2; every other entry
            // stays as loading wrote it.
            QCOMPARE(readAll(scope.iniPath()),
                     QByteArray(fileBefore)
                         .replace("savepath=" + storedPath.toUtf8(), "savepath=" + target.path().toUtf8())
                         .replace("save=1", "save=2"));
        } else {
            QCOMPARE(outputFolder(w), storedPath);
            QCOMPARE(readAll(scope.iniPath()), fileBefore);
        }
    }

    // Workers, keep metadata and keep folder structure: defaults, stored at
    // once under their keys, read back by the next start, fed to the options.
    void jobOptions()
    {
        testutil::ProgramFolderScope scope;
        {
            // The first window lives in this block and is destroyed before the second is built, so
            // the second sees only what the first stored.
            TFrmZarvelo w({});
            auto *workers = child<QSpinBox>(w, "EditWorkers");
            QCOMPARE(workers->value(), 0);
            // A value of 0 shows the spinbox's special text instead of a number.
            QCOMPARE(workers->text(), QStringLiteral("Auto"));
            QVERIFY(child<QCheckBox>(w, "ChkKeepMeta")->isChecked());
            QVERIFY(!child<QCheckBox>(w, "ChkKeepTree")->isChecked());
            QVERIFY(w.CurrentOptions().KeepMetadata);

            workers->setValue(3);
            child<QCheckBox>(w, "ChkKeepMeta")->click();
            child<QCheckBox>(w, "ChkKeepTree")->click();
            // Keep dates starts off, and only its own click turns it on in the options.
            QVERIFY(!w.CurrentOptions().KeepDates);
            child<QCheckBox>(w, "ChkKeepDates")->click();
            QVERIFY(w.CurrentOptions().KeepDates);
            QVERIFY(!w.CurrentOptions().KeepMetadata);
            // A separate TConfig on the same name reads the file while the window is still open,
            // showing that each change was stored at once.
            const TConfig config(QStringLiteral("Zarvelo"));
            QCOMPARE(config.ReadInteger(QStringLiteral("workers"), -1), 3);
            QCOMPARE(config.ReadBoolean(QStringLiteral("keepmeta"), true), false);
            QCOMPARE(config.ReadBoolean(QStringLiteral("keeptree"), false), true);
            QCOMPARE(config.ReadBoolean(QStringLiteral("keepdates"), false), true);

            auto *existing = child<QComboBox>(w, "CmbExisting");
            QCOMPARE(existing->currentText(), QStringLiteral("Save under a new name"));
            QCOMPARE(w.CurrentOptions().Existing, TExistingPolicy::Rename);
            // Rename is the shown default, yet nothing is stored for it: the fallback "none" comes
            // back until the box changes.
            QCOMPARE(config.ReadString(QStringLiteral("existing"), QStringLiteral("none")), QStringLiteral("none"));
            // Index 2 is Overwrite; even a programmatic index change stores "overwrite", read here
            // through a fresh TConfig.
            existing->setCurrentIndex(2);
            QCOMPARE(existing->currentText(), QStringLiteral("Overwrite"));
            QCOMPARE(w.CurrentOptions().Existing, TExistingPolicy::Overwrite);
            QCOMPARE(TConfig(QStringLiteral("Zarvelo")).ReadString(QStringLiteral("existing"), QString()),
                     QStringLiteral("overwrite"));
        }
        // A new window loads the stored values back into every control checked below.
        TFrmZarvelo again({});
        QCOMPARE(child<QComboBox>(again, "CmbExisting")->currentIndex(), 2);
        QCOMPARE(child<QSpinBox>(again, "EditWorkers")->value(), 3);
        QVERIFY(!child<QCheckBox>(again, "ChkKeepMeta")->isChecked());
        QVERIFY(child<QCheckBox>(again, "ChkKeepTree")->isChecked());
        QVERIFY(child<QCheckBox>(again, "ChkKeepDates")->isChecked());
    }

    // The resize mode, its values and shrink only: shown from the file, each
    // change stored under its key at once, fed to the options; only the
    // chosen mode's values show.
    void resizeChoices()
    {
        testutil::ProgramFolderScope scope;
        // The file uses CRLF breaks; mode "fit" shows as Box(px), with the height box visible and
        // the width box hidden.
        writeAll(scope.iniPath(), "[Config]\r\nresize_w=1\r\nresize_mode=fit\r\nfit_w=800\r\nfit_h=600\r\n");
        TFrmZarvelo w({});
        showActive(w);
        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        auto *mode = child<QComboBox>(w, "CmbResize");
        QCOMPARE(mode->currentText(), QStringLiteral("Box(px)"));
        QVERIFY(child<QSpinBox>(w, "EditFitHeight")->isVisible());
        QVERIFY(!child<QSpinBox>(w, "EditWidth")->isVisible());
        ConversionOptions options = w.CurrentOptions();
        QCOMPARE(options.ResizeMode, TResizeMode::Fit);
        QCOMPARE(QSize(options.FitWidth, options.FitHeight), QSize(800, 600));
        // shrink_only is absent from the file, so the option starts off.
        QVERIFY(!options.ShrinkOnly);

        // Index 1 is the long-edge mode; switching shows its box, and the value and the
        // shrink-only click are stored under long_edge and shrink_only.
        mode->setCurrentIndex(1);
        QVERIFY(child<QSpinBox>(w, "EditLongEdge")->isVisible());
        child<QSpinBox>(w, "EditLongEdge")->setValue(1600);
        child<QCheckBox>(w, "ChkShrinkOnly")->click();
        const TConfig config(QStringLiteral("Zarvelo"));
        QCOMPARE(config.ReadString(QStringLiteral("resize_mode"), QString()), QStringLiteral("longedge"));
        QCOMPARE(config.ReadInteger(QStringLiteral("long_edge"), 0), 1600);
        QCOMPARE(config.ReadBoolean(QStringLiteral("shrink_only"), false), true);
        options = w.CurrentOptions();
        QCOMPARE(options.ResizeMode, TResizeMode::LongEdge);
        QCOMPARE(options.LongEdge, 1600);
        QVERIFY(options.ShrinkOnly);

        // Resizing off greys out the whole row.
        child<QCheckBox>(w, "ChkWidth")->click();
        // Besides disabling the mode list and shrink only, unticking drops UseWidth from the
        // options.
        QVERIFY(!mode->isEnabled());
        QVERIFY(!child<QCheckBox>(w, "ChkShrinkOnly")->isEnabled());
        QVERIFY(!w.CurrentOptions().UseWidth);
        // AVIF is offered where the image tool writes it, and only there.
        const bool writesAvif = FormatUnavailableReason(OutputFormat(QStringLiteral("AVIF"))).isEmpty();
        QCOMPARE(child<QRadioButton>(w, "BtnAVIF")->isEnabled(), writesAvif);
        QCOMPARE(child<QAction>(w, "ChkAVIF")->isEnabled(), writesAvif);
    }

    // Picking a preset shows and stores its values; the card's settings
    // saved under a name come back in a window started afresh; a built-in
    // preset is neither replaced nor offered for renaming or deleting; a
    // saved one is deleted after a question.
    void presets()
    {
        testutil::ProgramFolderScope scope;
        TFrmZarvelo w({});
        w.show();
        // Only exposure is awaited here, since this slot types no keys.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        btnConfig(w)->click();
        auto *presets = child<QComboBox>(w, "CmbPreset");
        // The list holds four entries, web at index 1; pick refuses index 0.
        QCOMPARE(presets->count(), 4);
        QCOMPARE(presets->itemText(1), QStringLiteral("web"));
        // The rename and delete menu is disabled while no saved preset is current, and stays so
        // after a built-in is picked.
        QVERIFY(!child<QToolButton>(w, "BtnPresetMenu")->isEnabled());
        // Picking web sets JPG in both the radio buttons and the home format box, long-edge
        // resizing to 2048 with shrink only, quality 82 and metadata off, and writes each of those
        // entries into the file.
        pick(presets, QStringLiteral("web"));
        QCOMPARE(checkedFormat(w), QStringLiteral("JPG"));
        QCOMPARE(cmbFormat(w)->currentText(), QStringLiteral("JPG"));
        QVERIFY(child<QCheckBox>(w, "ChkWidth")->isChecked() && child<QCheckBox>(w, "ChkShrinkOnly")->isChecked());
        QCOMPARE(child<QComboBox>(w, "CmbResize")->currentIndex(), int(TResizeMode::LongEdge));
        QCOMPARE(child<QSpinBox>(w, "EditLongEdge")->value(), 2048);
        QCOMPARE(child<QSpinBox>(w, "EditQuality")->value(), 82);
        QVERIFY(!child<QCheckBox>(w, "ChkKeepMeta")->isChecked());
        const QByteArray stored = readAll(scope.iniPath());
        for (const char *entry : {"format=JPG\n", "resize_w=1\n", "resize_mode=longedge\n", "long_edge=2048\n",
                                  "shrink_only=1\n", "quality=82\n", "keepmeta=0\n"})
            QVERIFY2(stored.contains(entry), stored.constData());
        QVERIFY(!child<QToolButton>(w, "BtnPresetMenu")->isEnabled());

        // Saved under a name from the card as it stands.
        child<QSpinBox>(w, "EditQuality")->setValue(61);
        // Quality is changed to 61 first, so the saved preset can be told apart from web by that
        // value.
        NextDialog dialog;
        // The answer is armed before the click because the click blocks inside the input dialog's
        // loop until the dialog closes.
        dialog.arm([](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            QVERIFY(input);
            input->setTextValue(QStringLiteral("Mine"));
            input->accept();
        });
        child<QToolButton>(w, "BtnPresetSave")->click();
        QVERIFY(dialog.seen);
        // The preset lands as presets/Mine.ini in the program folder, becomes the current entry
        // and enables the menu.
        QVERIFY(readAll(scope.path() + "presets/Mine.ini").contains("\nquality=61\n"));
        QCOMPARE(presets->currentText(), QStringLiteral("Mine"));
        QVERIFY(child<QToolButton>(w, "BtnPresetMenu")->isEnabled());

        // A built-in's name is refused with a message; nothing is written.
        NextDialog refused;
        NextDialog message;
        // "Web" differs from the built-in "web" only in case and is still refused. The message is
        // armed only after the input dialog is answered, so its poll cannot pick up the input
        // dialog instead of the message box.
        refused.arm([&message](QWidget *modal) {
            auto *input = qobject_cast<QInputDialog *>(modal);
            QVERIFY(input);
            input->setTextValue(QStringLiteral("Web"));
            input->accept();
            message.arm([](QWidget *box) { box->close(); });
        });
        child<QToolButton>(w, "BtnPresetSave")->click();
        QVERIFY(message.seen);
        QCOMPARE(message.text, Translate(QStringLiteral("기본 프리셋은 바꾸거나 지울 수 없습니다")));
        // Only Mine.ini exists afterwards; the refused name wrote no file.
        QCOMPARE(QDir(scope.path() + "presets").entryList(QDir::Files), QStringList{"Mine.ini"});

        // A fresh start lists it and applies it.
        TFrmZarvelo again({});
        // The new window lists saved presets after the built-ins.
        again.show();
        auto *listed = child<QComboBox>(again, "CmbPreset");
        QCOMPARE(listed->itemText(listed->count() - 1), QStringLiteral("Mine"));
        // Picking email first sets quality 75, so reaching 61 afterwards shows that Mine was
        // applied rather than left over.
        pick(listed, QStringLiteral("email"));
        QCOMPARE(child<QSpinBox>(again, "EditQuality")->value(), 75);
        pick(listed, QStringLiteral("Mine"));
        QCOMPARE(child<QSpinBox>(again, "EditQuality")->value(), 61);
        QCOMPARE(child<QSpinBox>(again, "EditLongEdge")->value(), 2048);

        // Deleted after a question.
        NextDialog question;
        // The question is answered Yes; the file is removed and the list drops back to four
        // entries.
        question.arm([](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            box->button(QMessageBox::Yes)->click();
        });
        child<QAction>(again, "MnuPresetDelete")->trigger();
        QVERIFY(question.seen);
        QVERIFY(!QFileInfo::exists(scope.path() + "presets/Mine.ini"));
        QCOMPARE(listed->count(), 4);
    }

    // The name template: shown from the file, each change stored at once,
    // fed to the options, its example of the first listed file's output
    // following every keystroke; a field it does not know is named there.
    void nameTemplateField()
    {
        testutil::ProgramFolderScope scope;
        // The file seeds format PNG and a template; the example line starts with an arrow and uses
        // the format's lower-case extension.
        writeAll(scope.iniPath(), "[Config]\r\nformat=PNG\r\nname_template={name}_x\r\n");
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("Trip/beach.jpg"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Trip"))));
        // A real 60x30 image inside Trip gives the folder, width and name fields something to
        // show.
        QVERIFY(QImage(60, 30, QImage::Format_RGB32).save(photo));
        TFrmZarvelo w({});
        showActive(w);
        w.AddFile({photo});
        QTest::mouseClick(btnConfig(w), Qt::LeftButton);
        auto *field = child<QLineEdit>(w, "EditName");
        auto *example = child<QLineEdit>(w, "EditNameExample");
        QCOMPARE(field->text(), QStringLiteral("{name}_x"));
        QCOMPARE(example->text(), QStringLiteral("\u2192 beach_x.png"));

        field->selectAll();
        // After select-all, keyClicks replaces the text key by key: {folder} gives Trip/, {n:2}
        // the first index padded to two digits as 01, and {w} the width 60.
        QTest::keyClicks(field, "{folder}/{n:2}_{name}_{w}");
        QCOMPARE(example->text(), QStringLiteral("\u2192 Trip/01_beach_60.png"));
        QCOMPARE(TConfig(QStringLiteral("Zarvelo")).ReadString(QStringLiteral("name_template"), QString()),
                 QStringLiteral("{folder}/{n:2}_{name}_{w}"));
        QCOMPARE(w.CurrentOptions().NameTemplate, QStringLiteral("{folder}/{n:2}_{name}_{w}"));
        // Switching to GIF changes only the extension in the example.
        child<QRadioButton>(w, "BtnGIF")->click();
        QCOMPARE(example->text(), QStringLiteral("\u2192 Trip/01_beach_60.gif"));

        // An unknown field appended at the end is named in quotes in the example instead of an
        // output name.
        QTest::keyClicks(field, "{size}");
        QVERIFY2(example->text().contains(QLatin1String("'{size}'")), qPrintable(example->text()));
    }

    void fitsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        // One row per language; init restores English after each row.
        for (const char *language : {"ko", "en", "ja", "zh", "ru", "it", "fr"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    // Every caption of the settings card is whole and inside its group, the
    // groups inside the card; the start button holds its longest caption.
    void fitsInEveryLanguage()
    {
        QFETCH(QString, language);
        testutil::ProgramFolderScope scope;
        // WEBP and the fit mode are seeded so the card shows the fit row and the home format box
        // shows a non-default format.
        writeAll(scope.iniPath(), "[Config]\r\nformat=WEBP\r\nresize_w=1\r\nresize_mode=fit\r\n");
        SetCurrentLanguage(language);
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *card = child<QWidget>(w, "PnlSetting");
        btnConfig(w)->click();
        // Each group must lie inside the card, and each visible direct child inside its group;
        // children hidden in this state are skipped.
        for (const char *name : {"GrpOutput", "GrpOption", "GrpJob"}) {
            auto *group = child<QGroupBox>(w, name);
            QVERIFY2(card->rect().contains(group->geometry()), name);
            const QList<QWidget *> parts = group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            for (QWidget *part : parts) {
                if (!part->isVisibleTo(&w))
                    continue;
                QVERIFY2(group->rect().contains(part->geometry()), qPrintable(part->objectName()));
                // The folder caption is any path the user chose; it may be cut.
                const bool caption = qobject_cast<QLabel *>(part) || qobject_cast<QCheckBox *>(part) ||
                                     qobject_cast<QRadioButton *>(part) || qobject_cast<QComboBox *>(part);
                if (caption && part != chkPath2(w))
                    QVERIFY2(part->width() >= part->sizeHint().width(), qPrintable(part->objectName()));
                // The window keeps its size: a crowded card would squeeze its rows.
                if (caption)
                    QVERIFY2(part->height() >= part->sizeHint().height(), qPrintable(part->objectName()));
            }
        }
        // No caption of the job group runs into the workers box, which holds
        // its own "Auto" whole ("Automatique").
        auto *workers = child<QSpinBox>(w, "EditWorkers");
        const QRect box = workers->geometry();
        // The workers label and the workers box must not overlap.
        QVERIFY(!child<QLabel>(w, "LblWorkers")->geometry().intersects(box));
        // Nor do the density's and the target size's labels run into a box
        // or a caption (compared where the window shows them).
        const auto shown = [&w](const char *name) {
            // Maps a widget into window coordinates, since the labels and boxes compared here may
            // sit in different parents.
            QWidget *part = child<QWidget>(w, name);
            return QRect(part->mapTo(&w, QPoint(0, 0)), part->size());
        };
        // Each of the two labels is checked against the workers, density and size boxes and the
        // keep-tree box.
        for (const char *label : {"LblDpi", "LblMaxSize"})
            for (const char *other : {"EditWorkers", "EditDpi", "EditMaxSize", "ChkKeepTree"})
                if (qstrcmp(label, other) != 0)
                    QVERIFY2(!shown(label).intersects(shown(other)),
                             qPrintable(QStringLiteral("%1 %2").arg(label, other)));
        // The spinbox's inner line edit must be wide enough for its special text in this
        // language's font.
        QVERIFY2(workers->findChild<QLineEdit *>()->width() >=
                     workers->fontMetrics().horizontalAdvance(workers->specialValueText()),
                 qPrintable(workers->specialValueText()));
        // The presets share the version's row: whole, inside the card, clear
        // of the version text.
        auto *presets = child<QWidget>(w, "PnlPreset");
        // The preset row is mapped into card coordinates so it can be compared with the card's
        // rect and the version text.
        const QRect row(presets->mapTo(card, QPoint(0, 0)), presets->size());
        const auto *version = child<QWidget>(w, "EditInfo");
        QVERIFY(card->rect().contains(row));
        QVERIFY(!row.intersects(QRect(version->mapTo(card, QPoint(0, 0)), version->size())));
        auto *list = child<QComboBox>(w, "CmbPreset");
        QVERIFY2(list->width() >= list->sizeHint().width() && list->height() >= list->sizeHint().height(),
                 qPrintable(list->currentText()));
        // Screenshots are saved only when this environment variable names a folder; otherwise
        // nothing is written.
        const QString shots = qEnvironmentVariable("ZARVELO_SCREENSHOTS");
        if (!shots.isEmpty())
            w.grab().save(shots + "/config-" + language + ".png");

        // Back on the home card, the file list's third column must fit every state text plus 6
        // pixels.
        btnHome(w)->click();
        // The status column holds every state ("Конвертация"); the format box shows.
        for (const TRowState state :
             {TRowState::Ready, TRowState::Converting, TRowState::Success, TRowState::Fail, TRowState::Skipped,
              TRowState::Output})
            QVERIFY2(listFile(w)->header()->sectionSize(2) >=
                         listFile(w)->fontMetrics().horizontalAdvance(StateText(state)) + 6,
                     qPrintable(StateText(state)));
        QVERIFY(cmbFormat(w)->isVisible());
        // The seeded WEBP shows in the home format box.
        QCOMPARE(cmbFormat(w)->currentText(), QStringLiteral("WEBP"));
        if (!shots.isEmpty())
            w.grab().save(shots + "/home-" + language + ".png");
        const QFontMetrics metrics = btnStart(w)->fontMetrics();
        // The start button must be wide enough for its caption and must not begin left of the
        // window.
        QVERIFY(btnStart(w)->width() >= metrics.horizontalAdvance(btnStart(w)->text()));
        QVERIFY(btnStart(w)->mapTo(&w, QPoint(0, 0)).x() >= 0);
    }
};

// QTEST_MAIN builds the application object the widget tests need and runs the test slots of
// TestSettings.
QTEST_MAIN(TestSettings)
#include "tst_gui_settings.moc"
