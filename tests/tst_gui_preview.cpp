// The preview window: the output it shows is the one a run writes, it writes
// nothing beside the source, it follows the options, and it shows both
// files' dimensions and sizes where they can be read.

#include "mainwindow.h"
#include "previewwindow.h"
#include "testutil.h"
#include "theme.h"
#include "translate.h"
#include "windowparts.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

using namespace windowparts;

namespace
{

QStringList entriesBelow(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size());
    names.sort();
    return names;
}

// The same file, or the same pixels (the PNG encoder stamps the time).
bool sameOutput(const QString &a, const QString &b)
{
    if (testutil::readAll(a) == testutil::readAll(b))
        return true;
    const QString format = QStringLiteral("%w %h %#");
    const QString first = testutil::imageInfo(a, format);
    return !first.isEmpty() && first == testutil::imageInfo(b, format);
}

// A label a person can read: laid out with width, its text not cut, inside
// its window.
bool readable(const QLabel *label)
{
    const QWidget *window = label->window();
    const QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
    return label->isVisible() && label->width() > 0 &&
           label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width() &&
           window->rect().contains(shown);
}

TPreviewWindow *openPreview(TFrmZarvelo &w)
{
    QTreeView *list = listFile(w);
    list->setCurrentIndex(fileList(w)->index(0, 0));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    return w.findChild<TPreviewWindow *>(QStringLiteral("DlgPreview"));
}

bool waitShown(TPreviewWindow *preview)
{
    return QTest::qWaitFor([&] { return !preview->IsBusy(); }, 120000);
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        InitTranslation();
        InitTheme();
    }

    void init()
    {
        SetCurrentLanguage(QStringLiteral("en"));
        if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void sameAsTheRun_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width"); // 0: no resize
        QTest::addColumn<QString>("outputSize");
        QTest::newRow("JPG resized") << "JPG" << 40 << "40 \u00D7 30";
        QTest::newRow("PNG") << "PNG" << 0 << "64 \u00D7 48";
        // Qt reads no WEBP here: the output is shown through a PNG copy.
        QTest::newRow("WEBP resized") << "WEBP" << 32 << "32 \u00D7 24";
    }

    void sameAsTheRun()
    {
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(QString, outputSize);
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QVERIFY(testutil::writeNoisyPng(folder + "photo.png", 64, 48, 3));
        TFrmZarvelo w({});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.AddFile({folder + "photo.png"});
        emit cmbFormat(w)->activated(int(OutputFormatCaptions().indexOf(format)));
        child<QCheckBox>(w, "ChkWidth")->setChecked(width > 0);
        if (width > 0)
            child<QSpinBox>(w, "EditWidth")->setValue(width);

        TPreviewWindow *preview = openPreview(w);
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(waitShown(preview));
        const QString shown = preview->OutputFile();
        QVERIFY2(shown.endsWith(QLatin1Char('.') + OutputFormat(format).Extension), qPrintable(shown));
        QCOMPARE(entriesBelow(folder), QStringList{"photo.png"});

        // Both files' facts, where a person can read them.
        auto *source = child<QLabel>(*preview, "LblSourceInfo");
        auto *output = child<QLabel>(*preview, "LblOutputInfo");
        QVERIFY2(source->text().startsWith(QStringLiteral("Original: 64 \u00D7 48 \u00B7 ")), qPrintable(source->text()));
        QVERIFY2(output->text().startsWith(format + QStringLiteral(": ") + outputSize + QStringLiteral(" \u00B7 ")),
                 qPrintable(output->text()));
        QVERIFY2(readable(source), qPrintable(source->text()));
        QVERIFY2(readable(output), qPrintable(output->text()));

        // The run writes what the preview showed.
        btnStart(w)->click();
        QVERIFY(QTest::qWaitFor([&] { return !w.IsBusy(); }, 120000));
        const QString written = folder + "photo." + OutputFormat(format).Extension;
        QVERIFY(QFile::exists(written));
        QVERIFY2(sameOutput(shown, written), qPrintable(shown + " / " + written));
    }

    // A change of the options converts again; the views and the scale
    // change what the window shows, not the output.
    void followsTheOptions()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/photo.png");
        QVERIFY(testutil::writeNoisyPng(source, 300, 200, 5));
        TFrmZarvelo w({});
        w.AddFile({source});
        emit cmbFormat(w)->activated(int(OutputFormatCaptions().indexOf(QStringLiteral("JPG"))));
        TPreviewWindow *preview = openPreview(w);
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QVERIFY(waitShown(preview));
        QVERIFY(preview->OutputFile().endsWith(QStringLiteral(".jpg")));
        auto *output = child<QLabel>(*preview, "LblOutputInfo");
        QVERIFY2(output->text().contains(QStringLiteral("300 \u00D7 200")), qPrintable(output->text()));

        child<QCheckBox>(w, "ChkWidth")->setChecked(true);
        child<QSpinBox>(w, "EditWidth")->setValue(150);
        emit cmbFormat(w)->activated(int(OutputFormatCaptions().indexOf(QStringLiteral("PNG"))));
        QVERIFY(waitShown(preview));
        QVERIFY(preview->OutputFile().endsWith(QStringLiteral(".png")));
        QVERIFY2(output->text().startsWith(QStringLiteral("PNG: 150 \u00D7 100")), qPrintable(output->text()));
        QCOMPARE(entriesBelow(dir.path() + QLatin1Char('/')), QStringList{"photo.png"});

        // At 100 % the pictures keep their pixels and the view scrolls;
        // the split view has its slider.
        auto *slider = child<QSlider>(*preview, "SldSplit");
        QVERIFY(!slider->isVisible());
        child<QRadioButton>(*preview, "RbActual")->click();
        auto *scroll = preview->findChild<QScrollArea *>();
        QVERIFY(scroll->widget()->minimumWidth() >= 300 + 150);
        child<QRadioButton>(*preview, "RbSplit")->click();
        QVERIFY(slider->isVisible());
        QCOMPARE(scroll->widget()->minimumSize(), QSize(300, 200));
        child<QRadioButton>(*preview, "RbFit")->click();
        QVERIFY(scroll->widget()->minimumWidth() < 300);
        QVERIFY(preview->OutputFile().endsWith(QStringLiteral(".png")));

        // Closing the window leaves no scratch output behind.
        const QString shownFolder = QFileInfo(preview->OutputFile()).absolutePath();
        preview->close();
        QTRY_VERIFY(!QFileInfo::exists(shownFolder));
    }

    // A file the tool cannot read: the output side says why.
    void failureIsSaid()
    {
        testutil::ProgramFolderScope scope;
        QTemporaryDir dir;
        const QString source = dir.path() + QStringLiteral("/broken.png");
        QVERIFY(testutil::writeFile(source, "no picture, named like one"));
        TFrmZarvelo w({});
        w.AddFile({source});
        TPreviewWindow *preview = openPreview(w);
        QVERIFY(preview);
        QVERIFY(waitShown(preview));
        QVERIFY(preview->OutputFile().isEmpty());
        auto *output = child<QLabel>(*preview, "LblOutputInfo");
        QVERIFY2(output->text().size() > 6, qPrintable(output->text()));
        QCOMPARE(entriesBelow(dir.path() + QLatin1Char('/')), QStringList{"broken.png"});
    }
};

QTEST_MAIN(TestPreview)
#include "tst_gui_preview.moc"
