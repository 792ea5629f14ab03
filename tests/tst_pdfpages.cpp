// The pages of a PDF converted by every worker of a job: two workers give
// the names, row results and pixels of one worker, also when both workers
// hold a PDF row and when a page fails; a cancel in the middle leaves no
// tool and no partial output. Pages are reported as they are written.
// Pages rendered at four times their resolution and reduced by the
// interpreter stay close to a full bitmap reduced by the image tool, and
// come out at its size, or at exactly the chosen width.

#include "engine/arguments.h"
#include "engine/pagebitmap.h"
#include "engine/pdfplan.h"
#include "job.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace
{

// A PDF made by the interpreter from PostScript: pages of Letter size, each
// with its number in large type and shapes that differ from page to page;
// the pages listed in huge are far too large for the image tool.
bool writePdf(const QString &path, int pages, const QList<int> &huge = {})
{
    QByteArray program = "%!PS\n/Helvetica findfont 96 scalefont setfont\n";
    for (int page = 1; page <= pages; ++page) {
        const QByteArray n = QByteArray::number(page);
        if (huge.contains(page)) {
            program += "<< /PageSize [7200 7200] >> setpagedevice showpage\n";
            continue;
        }
        program += "<< /PageSize [612 792] >> setpagedevice\n"
                   "0." +
                   QByteArray::number(page % 10) +
                   " 0.3 0.7 setrgbcolor 72 72 468 648 rectfill\n"
                   "1 setgray 100 600 moveto (Page " +
                   n +
                   ") show\n"
                   "0 0 0 setrgbcolor 306 300 " +
                   QByteArray::number(20 + 8 * page) + " 0 360 arc fill showpage\n";
    }
    const QString ps = path + QStringLiteral(".ps");
    QFile file(ps);
    if (!file.open(QIODevice::WriteOnly) || file.write(program) != program.size())
        return false;
    file.close();
    const bool made = testutil::psToPdf(ps, path);
    QFile::remove(ps);
    return made;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A PDF of one Letter page with a blue square, written byte for byte, the
// page dictionary holding entries besides its media box ("/Rotate 90").
QByteArray onePagePdf(const QByteArray &entries)
{
    const QByteArray content = "0 0 1 rg 10 10 100 100 re f";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries + " /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    QByteArray pdf = "%PDF-1.6\n";
    QByteArray table = "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype i = 0; i < objects.size(); ++i) {
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const QByteArray start = QByteArray::number(pdf.size());
    return pdf + table + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + start + "\n%%EOF\n";
}

// Runs a vendor tool ("magick" or "gs") in folder; true when it ends cleanly.
bool runTool(const QString &folder, const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(testutil::vendorTool(tool), arguments);
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(tool), process.readAll().constData());
        return false;
    }
    return true;
}

// Three pages of body text in three faces and sizes, with headings; pageSize
// in points ("612 792").
QByteArray textProgram(const QByteArray &pageSize)
{
    return "%!PS\n<< /PageSize [" + pageSize +
           "] >> setpagedevice\n"
           "/body (Pack my box with five dozen liquor jugs; the quick brown fox jumps over it.) def\n"
           "1 1 3 { /n exch def\n"
           "/Helvetica-Bold findfont 22 scalefont setfont 54 730 moveto (Section ) show n 2 string cvs show\n"
           "/Times-Roman findfont 9 n add scalefont setfont\n"
           "0 1 30 { /i exch def 54 700 i 14 mul sub moveto body show } for\n"
           "/Courier findfont 8 scalefont setfont\n"
           "0 1 8 { /i exch def 54 250 i 11 mul sub moveto (int page = ) show i n mul 5 string cvs show } "
           "for\n"
           "showpage } for\n";
}

// Two pages of drawings: hairlines at angles, a fine grid, curves and
// filled shapes in colour.
QByteArray vectorProgram()
{
    return "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
           "1 1 2 { /n exch def\n"
           "0.2 setlinewidth 0 0 0.5 setrgbcolor\n"
           "0 12 600 { /x exch def x 400 moveto x 0.3 n mul mul 60 add 780 lineto stroke } for\n"
           "0.5 0.5 0.5 setrgbcolor 0.1 setlinewidth\n"
           "60 10 300 { /y exch def 40 y moveto 300 y lineto stroke } for\n"
           "1 0 0 setrgbcolor 1.5 setlinewidth 320 60 moveto 380 380 500 0 560 300 curveto stroke\n"
           "0 0.6 0.2 setrgbcolor 430 200 60 n mul 0 300 arc fill\n"
           "0.9 0.7 0 setrgbcolor 100 330 moveto 200 390 lineto 150 300 lineto closepath fill\n"
           "showpage } for\n";
}

// A scanned page covered by a photo-like picture of 620x877 samples, smooth
// gradients with noise; by default A4 (not a multiple of four pixels at
// 384 dpi).
QByteArray scanProgram(const QByteArray &pageSize = "595 842")
{
    return "%!PS\n<< /PageSize [" + pageSize +
           "] >> setpagedevice\n"
           "/min { 2 copy gt { exch } if pop } bind def /row 1860 string def /y 0 def\n" +
           pageSize +
           " scale 620 877 8 [620 0 0 -877 0 877] { 0 1 619 { /x exch def\n"
           "  row x 3 mul x 255 mul 620 idiv rand 31 and add 255 min put\n"
           "  row x 3 mul 1 add y 255 mul 877 idiv rand 31 and add 255 min put\n"
           "  row x 3 mul 2 add x y add 4 idiv 255 and put } for /y y 1 add def row }\n"
           "false 3 colorimage showpage\n";
}

// The peak signal-to-noise ratio of b against a, in dB (99 when equal).
double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]);
            const int dg = qGreen(p[col]) - qGreen(q[col]);
            const int db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The largest difference of any channel of any pixel of b from a; 256 when
// their sizes differ.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            largest = std::max({largest, std::abs(qRed(p[column]) - qRed(q[column])),
                                std::abs(qGreen(p[column]) - qGreen(q[column])),
                                std::abs(qBlue(p[column]) - qBlue(q[column]))});
    }
    return largest;
}

// Renders the first page of the PostScript program to "page.tif" in folder
// as the PDF route does for a page at its own size (downScale 2: one whose
// sides at 384 dpi do not divide by four).
bool renderBoxPage(const QString &folder, const QByteArray &program, int downScale = 4)
{
    const QString ps = folder + QStringLiteral("/page.ps");
    const QString pdf = folder + QStringLiteral("/page.pdf");
    return writeFile(ps, program) && testutil::psToPdf(ps, pdf) &&
           runTool(folder, QStringLiteral("gs"),
                   {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                    QStringLiteral("-dQUIET"), QStringLiteral("-dTextAlphaBits=4"),
                    QStringLiteral("-dGraphicsAlphaBits=4"), QStringLiteral("-sDEVICE=tiffscaled24"),
                    QStringLiteral("-r384"), QStringLiteral("-dDownScaleFactor=%1").arg(downScale),
                    QStringLiteral("-dLastPage=1"), QStringLiteral("-sOutputFile=page.tif"), pdf});
}

// The pages as every page was once made: rendered whole at 384 dpi, then
// reduced to a quarter by the image tool; "ref-001.png", ... in folder.
bool referencePages(const QString &folder, const QString &pdf, int pages)
{
    if (!runTool(folder, QStringLiteral("gs"),
                 {QStringLiteral("-dSAFER"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                  QStringLiteral("-dQUIET"), QStringLiteral("-dTextAlphaBits=4"),
                  QStringLiteral("-dGraphicsAlphaBits=4"), QStringLiteral("-sDEVICE=bmp16m"),
                  QStringLiteral("-r384"), QStringLiteral("-sOutputFile=full-%03d.bmp"), pdf}))
        return false;
    for (int page = 1; page <= pages; ++page) {
        const QString number = QStringLiteral("%1").arg(page, 3, 10, QLatin1Char('0'));
        if (!runTool(folder, QStringLiteral("magick"),
                     {QStringLiteral("full-") + number + QStringLiteral(".bmp[0]"),
                      QStringLiteral("-auto-orient"), QStringLiteral("-resize"), QStringLiteral("25%"),
                      QStringLiteral("ref-") + number + QStringLiteral(".png")}))
            return false;
        QFile::remove(folder + QStringLiteral("/full-") + number + QStringLiteral(".bmp"));
    }
    return true;
}

struct JobRun {
    QMap<int, ConversionResult> results;
    bool finished = false;
    bool cancelled = false;
};

// Runs a job to its end; cancelWhen, when set, is polled and cancels the job
// once it holds.
JobRun runJob(const QList<TJobItem> &items, const ConversionOptions &options, int workers,
              const std::function<bool()> &cancelWhen = {})
{
    JobRun run;
    TConversionJob job(items, options, workers);
    QObject::connect(&job, &TConversionJob::RowFinished,
                     [&](int i, const ConversionResult &r) { run.results.insert(i, r); });
    QObject::connect(&job, &TConversionJob::Finished, [&](bool cancelled) {
        run.finished = true;
        run.cancelled = cancelled;
    });
    job.Start();
    if (cancelWhen && QTest::qWaitFor([&] { return run.finished || cancelWhen(); }, 300000))
        job.Cancel();
    if (!QTest::qWaitFor([&] { return run.finished; }, 600000))
        qWarning("job did not finish");
    return run;
}

} // namespace

class TestPdfPages : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void sameAsOneWorker_data();
    void sameAsOneWorker();
    void cancelInTheMiddle();
    void pdfTakesNoNameOfItsOwn();
    void pagesReportedAsWritten();
    void pagesWrittenWhileLaterOnesRender();
    void closeToFullBitmap_data();
    void closeToFullBitmap();
    void exactWidth_data();
    void exactWidth();
    void correctedAsByImageTool_data();
    void correctedAsByImageTool();
    void resampledAsByImageTool_data();
    void resampledAsByImageTool();
    void onlyPlainTiffRead_data();
    void onlyPlainTiffRead();
    void rerunFinishesMissingPages();
    void pagesAsRendered_data();
    void pagesAsRendered();

  private:
    QTemporaryDir m_work;
    QString m_pdf12;
    QString m_pdf12Huge;
    QString m_pdf3;
};

void TestPdfPages::initTestCase()
{
    for (const ExternalTool tool : {ExternalTool::Interpreter, ExternalTool::ImageTool}) {
        const QString why = testutil::missingToolReason(tool);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    m_pdf12 = m_work.filePath(QStringLiteral("twelve.pdf"));
    m_pdf12Huge = m_work.filePath(QStringLiteral("huge.pdf"));
    m_pdf3 = m_work.filePath(QStringLiteral("three.pdf"));
    QVERIFY(writePdf(m_pdf12, 12));
    QVERIFY(writePdf(m_pdf12Huge, 12, {7}));
    QVERIFY(writePdf(m_pdf3, 3));
}

void TestPdfPages::sameAsOneWorker_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("documents"); // file names in m_work
    QTest::addColumn<int>("pages");             // pages written in all
    QTest::newRow("12 pages to JPG") << "JPG" << QStringList{"twelve.pdf"} << 12;
    QTest::newRow("12 pages to PNG") << "PNG" << QStringList{"twelve.pdf"} << 12;
    // Both workers hold a PDF row and share their pages with each other.
    QTest::newRow("two PDF rows") << "JPG" << QStringList{"twelve.pdf", "three.pdf"} << 15;
    QTest::newRow("page 7 too large") << "JPG" << QStringList{"huge.pdf"} << 11;
}

void TestPdfPages::sameAsOneWorker()
{
    QFETCH(QString, format);
    QFETCH(QStringList, documents);
    QFETCH(int, pages);

    QTemporaryDir out;
    QList<TJobItem> items;
    for (const QString &name : documents)
        items << TJobItem{m_work.filePath(name), QStringLiteral("PDF"), QString()};
    // A file already under the first page's name is never replaced.
    const QString firstPage =
        QFileInfo(documents.first()).completeBaseName() + QStringLiteral("-001.") + format.toLower();
    QMap<int, JobRun> runs;
    QMap<int, QStringList> names;
    for (const int workers : {1, 2}) {
        const QString folder = out.filePath(QString::number(workers)) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder));
        QFile decoy(folder + firstPage);
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        decoy.write("decoy");
        decoy.close();

        ConversionOptions options;
        options.SaveFormat = &OutputFormat(format);
        options.SavePath = folder;
        runs[workers] = runJob(items, options, workers);
        QVERIFY(runs[workers].finished);
        QVERIFY(!runs[workers].cancelled);
        QCOMPARE(runs[workers].results.size(), documents.size());
        names[workers] = testutil::entriesBelow(folder);
        QVERIFY2(names[workers].size() == pages + 1,
                 qPrintable(names[workers].join(QLatin1Char(' ')) + QLatin1Char('\n') +
                            testutil::failures(runs[workers].results)));
        QFile kept(folder + firstPage);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("decoy"));
    }
    QCOMPARE(names[2], names[1]);
    for (int row = 0; row < documents.size(); ++row) {
        const ConversionResult &one = runs[1].results[row];
        const ConversionResult &two = runs[2].results[row];
        QCOMPARE(two.Success, one.Success);
        QCOMPARE(two.Reason, one.Reason);
        QCOMPARE(QStringList(two.Outputs).replaceInStrings(out.filePath("2/"), QString()),
                 QStringList(one.Outputs).replaceInStrings(out.filePath("1/"), QString()));
    }
    if (QTest::currentDataTag() == QLatin1String("page 7 too large")) {
        QVERIFY(!runs[1].results[0].Success);
        QVERIFY2(runs[1].results[0].Reason.startsWith(QLatin1String("page 7 of 12 failed: page too large")),
                 qPrintable(runs[1].results[0].Reason));
        QVERIFY(!names[1].contains(QStringLiteral("huge-007.jpg")));
    } else {
        QVERIFY2(runs[1].results[0].Success, qPrintable(runs[1].results[0].Reason));
    }
    for (const QString &name : std::as_const(names[1])) {
        if (name == firstPage)
            continue;
        const QImage a(out.filePath(QStringLiteral("1/") + name));
        const QImage b(out.filePath(QStringLiteral("2/") + name));
        QVERIFY2(!a.isNull(), qPrintable(name));
        QCOMPARE(a.size(), QSize(816, 1056));
        QVERIFY2(a == b, qPrintable(name));
    }
}

// Cancel once the first pages are written: the job ends cancelled without
// reporting the row, no tool runs on, and only whole pages are left.
void TestPdfPages::cancelInTheMiddle()
{
    QTemporaryDir out;
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    options.SavePath = out.path() + QLatin1Char('/');
    const JobRun run = runJob({TJobItem{m_pdf12, QStringLiteral("PDF"), QString()}}, options, 2,
                              [&] { return testutil::entriesBelow(options.SavePath).size() >= 2; });
    QVERIFY(run.finished);
    QVERIFY2(run.cancelled, qPrintable(testutil::failures(run.results)));
    QVERIFY(run.results.isEmpty());
    QTRY_COMPARE(int(testutil::childProcesses(QCoreApplication::applicationPid(), true).size()), 0);
    const QStringList left = testutil::entriesBelow(options.SavePath);
    QVERIFY(left.size() >= 2);
    QVERIFY2(left.size() < 12, qPrintable(left.join(' ')));
    for (const QString &name : left) {
        QVERIFY2(name.startsWith(QLatin1String("twelve-")), qPrintable(name));
        QVERIFY2(!QImage(options.SavePath + name).isNull(), qPrintable(name));
    }
}

// A PDF row writes only its pages: a picture with the PDF's name that comes
// after it in the list still gets the plain output name, with any number of
// workers.
void TestPdfPages::pdfTakesNoNameOfItsOwn()
{
    QTemporaryDir out;
    const QString picture = m_work.filePath(QStringLiteral("three.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    for (const int workers : {1, 2}) {
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
        options.SavePath = out.filePath(QString::number(workers)) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(options.SavePath));
        const JobRun run = runJob({TJobItem{m_pdf3, QStringLiteral("PDF"), QString()},
                                   TJobItem{picture, QStringLiteral("PNG"), QString()}},
                                  options, workers);
        QVERIFY(run.finished);
        VERIFY_NO_FAILURES(run.results);
        QCOMPARE(testutil::entriesBelow(options.SavePath),
                 QStringList({"three-001.jpg", "three-002.jpg", "three-003.jpg", "three.jpg"}));
    }
    QFile::remove(picture);
}

// Every page is reported once, as it is written, before its row finishes:
// its number, the pages written so far and the file it was written to.
void TestPdfPages::pagesReportedAsWritten()
{
    QTemporaryDir out;
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.SavePath = out.path() + QLatin1Char('/');
    TConversionJob job({TJobItem{m_pdf12, QStringLiteral("PDF"), QString()}}, options, 2);
    QList<int> pages;
    QList<int> written;
    bool rowFinished = false;
    bool finished = false;
    QObject::connect(&job, &TConversionJob::PageWritten,
                     [&](int index, int page, int count, int total, const QString &output) {
                         QCOMPARE(index, 0);
                         QCOMPARE(total, 12);
                         QVERIFY(!rowFinished);
                         QVERIFY2(QFileInfo(output).size() > 0, qPrintable(output));
                         QCOMPARE(QFileInfo(output).fileName(),
                                  QStringLiteral("twelve-%1.jpg").arg(page, 3, 10, QLatin1Char('0')));
                         pages << page;
                         written << count;
                     });
    QObject::connect(&job, &TConversionJob::RowFinished, [&] { rowFinished = true; });
    QObject::connect(&job, &TConversionJob::Finished, [&] { finished = true; });
    job.Start();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 300000));
    std::sort(pages.begin(), pages.end());
    QList<int> all;
    for (int page = 1; page <= 12; ++page)
        all << page;
    QCOMPARE(pages, all);
    QCOMPARE(written, all);
}

// A page is converted as soon as the interpreter has finished it, not when
// its whole batch is rendered: three quick pages are written while the
// fourth (a stack of translucent fills, seconds to render) is still being
// drawn.
void TestPdfPages::pagesWrittenWhileLaterOnesRender()
{
    QTemporaryDir work;
    const QString ps = work.filePath(QStringLiteral("slow.ps"));
    const QString pdf = work.filePath(QStringLiteral("slow.pdf"));
    QVERIFY(writeFile(ps,
                      "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                      "1 1 3 { pop /Helvetica findfont 20 scalefont setfont 72 700 moveto (Quick) show "
                      "showpage } for\n"
                      "0 1 11 { /i exch def i 12 div 1 i 12 div sub 0.5 setrgbcolor 0.3 "
                      ".setfillconstantalpha i 2 mul i 3 mul 612 i 2 mul sub 792 i 3 mul sub rectfill } for\n"
                      "showpage\n"));
    QVERIFY(testutil::psToPdf(ps, pdf, {QStringLiteral("-dALLOWPSTRANSPARENCY")}));
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.SavePath = work.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(options.SavePath));
    QElapsedTimer clock;
    QList<qint64> written(5, -1);
    TRunContext run;
    run.PageDone = [&](int page, int, int, const QString &) { written[page] = clock.elapsed(); };
    clock.start();
    const ConversionResult result = ConvertPdf(options, pdf, run);
    const qint64 ended = clock.elapsed();
    QVERIFY2(result.Success, qPrintable(result.Reason));
    QCOMPARE(result.Outputs.size(), 4);
    for (int page = 1; page <= 3; ++page)
        QVERIFY2(
            written[page] >= 0 && ended - written[page] >= 1000,
            qPrintable(QStringLiteral("page %1 at %2 ms of %3").arg(page).arg(written[page]).arg(ended)));
}

void TestPdfPages::closeToFullBitmap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pages");
    QTest::addColumn<double>("least"); // dB
    // Letter pages are reduced whole by the renderer's box; pages with an
    // odd side are halved and then resized in this process with the image
    // tool's filter, which keeps them closer.
    QTest::newRow("text, Letter") << "text 612 792" << 3 << 33.0;
    QTest::newRow("vector drawings, Letter") << "vector" << 2 << 33.0;
    // Sides of an odd number of 384-dpi pixels: 3175 wide; 3173 by 4491.
    QTest::newRow("text, A4") << "text 595.276 841.89" << 3 << 40.0;
    QTest::newRow("text, both sides odd") << "text 595 842" << 3 << 40.0;
    QTest::newRow("scanned photo, both sides odd") << "scan" << 1 << 40.0;
}

// Each page as the image tool's quarter of the 384-dpi bitmap: the same size
// and resolution, and at least the least dB (33 for any page); the least and
// the median are printed.
void TestPdfPages::closeToFullBitmap()
{
    QFETCH(QString, kind);
    QFETCH(int, pages);
    QFETCH(double, least);
    QTemporaryDir work;
    const QString pdf = work.filePath(QStringLiteral("page.pdf"));
    const QString ps = work.filePath(QStringLiteral("page.ps"));
    QVERIFY(writeFile(ps, kind.startsWith(QLatin1String("text ")) ? textProgram(kind.mid(5).toLatin1())
                          : kind == QLatin1String("vector")       ? vectorProgram()
                                                                  : scanProgram()));
    QVERIFY(testutil::psToPdf(ps, pdf));
    QVERIFY(referencePages(work.path(), pdf, pages));
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    // Kept metadata: a grey page is written as a grey PNG, which takes no
    // RGB colour profile.
    options.KeepMetadata = true;
    options.SavePath = work.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(options.SavePath));
    const ConversionResult result = ConvertPdf(options, pdf);
    QVERIFY2(result.Success, qPrintable(result.Reason));
    QCOMPARE(result.Outputs.size(), pages);
    QList<double> ratios;
    for (int page = 1; page <= pages; ++page) {
        const QImage reference(
            work.filePath(QStringLiteral("ref-%1.png").arg(page, 3, 10, QLatin1Char('0'))));
        const QImage made(result.Outputs.at(page - 1));
        QVERIFY(!reference.isNull());
        QCOMPARE(made.size(), reference.size());
        // A page at its 96-dpi size says 96 dpi (3780 dots a metre), by
        // either route.
        QVERIFY2(qAbs(made.dotsPerMeterX() - 3780) <= 1, qPrintable(QString::number(made.dotsPerMeterX())));
        ratios << psnr(reference, made);
        QVERIFY2(ratios.last() >= least,
                 qPrintable(QStringLiteral("page %1: %2 dB").arg(page).arg(ratios.last())));
    }
    std::sort(ratios.begin(), ratios.end());
    qInfo("%s: %d pages, least %.1f dB, median %.1f dB", qPrintable(kind), pages, ratios.first(),
          ratios.at(ratios.size() / 2));
}

void TestPdfPages::exactWidth_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::newRow("PNG, smaller than the page") << "PNG" << 300;
    QTest::newRow("JPG, smaller than the page") << "JPG" << 517;
    QTest::newRow("PNG, larger than the page") << "PNG" << 1700;
    QTest::newRow("JPG, larger than the page") << "JPG" << 2001;
}

// With a width every page comes out exactly that wide.
void TestPdfPages::exactWidth()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QTemporaryDir out;
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.UseWidth = true;
    options.Width = width;
    options.SavePath = out.path() + QLatin1Char('/');
    const ConversionResult result = ConvertPdf(options, m_pdf3);
    QVERIFY2(result.Success, qPrintable(result.Reason));
    QCOMPARE(result.Outputs.size(), 3);
    for (const QString &output : result.Outputs) {
        const QImage image(output);
        QCOMPARE(image.width(), width);
        // Letter's sides keep their ratio, to the pixel.
        QVERIFY2(qAbs(image.height() - width * 792.0 / 612) <= 1,
                 qPrintable(QString::number(image.height())));
    }
}

void TestPdfPages::correctedAsByImageTool_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("vector drawings") << "vector";
    QTest::newRow("scanned photo, Letter") << "scan";
}

// The box's correction made in this process gives the image tool's pixels
// (within rounding), keeps the file's resolution, and the JPG the encoder
// makes from them is the one the image tool's pipe gave, header included.
void TestPdfPages::correctedAsByImageTool()
{
    QFETCH(QString, kind);
    QTemporaryDir work;
    const QByteArray program = kind == QLatin1String("text")     ? textProgram("612 792")
                               : kind == QLatin1String("vector") ? vectorProgram()
                                                                 : scanProgram("612 792");
    QVERIFY(renderBoxPage(work.path(), program));
    const QString kernel = Engine::BoxCorrection();
    QVERIFY(runTool(work.path(), QStringLiteral("magick"),
                    {QStringLiteral("page.tif"), QStringLiteral("+profile"), QStringLiteral("*"),
                     QStringLiteral("-morphology"), QStringLiteral("Convolve"), kernel,
                     QStringLiteral("-strip"), QStringLiteral("by-tool.ppm")}));
    QVERIFY(runTool(work.path(), QStringLiteral("cjpeg"),
                    {QStringLiteral("-quality"), QStringLiteral("80"), QStringLiteral("-outfile"),
                     QStringLiteral("by-tool.jpg"), QStringLiteral("by-tool.ppm")}));

    Engine::TPageBitmap page;
    QVERIFY(Engine::ReadPageTiff(work.filePath(QStringLiteral("page.tif")), page));
    QCOMPARE(Engine::DensityText(page), QStringLiteral("96 96 PixelsPerInch"));
    Engine::CorrectBox(page);
    QVERIFY(Engine::WritePageTiffPixels(work.filePath(QStringLiteral("page.tif")), page));
    QVERIFY(runTool(work.path(), QStringLiteral("magick"),
                    {QStringLiteral("page.tif"), QStringLiteral("+profile"), QStringLiteral("*"),
                     QStringLiteral("-strip"), QStringLiteral("here.ppm")}));
    const QImage byTool(work.filePath(QStringLiteral("by-tool.ppm")));
    QVERIFY(!byTool.isNull());
    QVERIFY(largestDifference(byTool, QImage(work.filePath(QStringLiteral("here.ppm")))) <= 1);

    // The whole route to JPG: the image tool's JPG and the route's are alike
    // pixel for pixel but for rounding, and the route's header has the
    // density that reached the encoder through a BMP: 96 dpi as 37 dots per
    // centimetre.
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    options.Quality = 80;
    options.SavePath = work.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(options.SavePath));
    const ConversionResult result = ConvertPdf(options, work.filePath(QStringLiteral("page.pdf")));
    QVERIFY2(result.Success, qPrintable(result.Reason));
    const QString made = result.Outputs.value(0);
    QFile byToolFile(work.filePath(QStringLiteral("by-tool.jpg")));
    QFile madeFile(made);
    QVERIFY(byToolFile.open(QIODevice::ReadOnly) && madeFile.open(QIODevice::ReadOnly));
    QCOMPARE(madeFile.read(20), byToolFile.read(20).replace(13, 5, QByteArray("\x02\x00\x25\x00\x25", 5)));
    QVERIFY(psnr(QImage(work.filePath(QStringLiteral("by-tool.jpg"))), QImage(made)) >= 50);
}

void TestPdfPages::resampledAsByImageTool_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QSizeF>("points");
    // 3173x4491 pixels at 384 dpi: padded, resized and cropped.
    QTest::newRow("text, both sides odd") << textProgram("595 842") << QSizeF(595, 842);
    // 3175x4490: the width padded, the height resized as it is.
    QTest::newRow("text, A4") << textProgram("595.276 841.89") << QSizeF(595.276, 841.89);
    QTest::newRow("scanned photo, both sides odd") << scanProgram() << QSizeF(595, 842);
}

// A halved page made its 96-dpi size in this process has the pixels the
// image tool's canvas, resize and crop gave it (within rounding).
void TestPdfPages::resampledAsByImageTool()
{
    QFETCH(QByteArray, program);
    QFETCH(QSizeF, points);
    QTemporaryDir work;
    QVERIFY(renderBoxPage(work.path(), program, 2));
    Engine::TPageBitmap page;
    QVERIFY(Engine::ReadPageTiff(work.filePath(QStringLiteral("page.tif")), page));
    const Engine::TPageFit fit = Engine::PageFitAt96(QSize(page.Width, page.Height), points);
    QVERIFY(fit.Resize.isValid());
    QStringList arguments{QStringLiteral("page.tif"), QStringLiteral("+profile"), QStringLiteral("*")};
    if (fit.Canvas.isValid())
        arguments << QStringLiteral("-background") << QStringLiteral("white") << QStringLiteral("-gravity")
                  << QStringLiteral("NorthWest") << QStringLiteral("-extent")
                  << QStringLiteral("%1x%2").arg(fit.Canvas.width()).arg(fit.Canvas.height());
    arguments << QStringLiteral("-resize")
              << QStringLiteral("%1x%2!").arg(fit.Resize.width()).arg(fit.Resize.height()) << QStringLiteral("-crop")
              << QStringLiteral("%1x%2+0+0").arg(fit.Keep.width()).arg(fit.Keep.height()) << QStringLiteral("+repage")
              << QStringLiteral("-strip") << QStringLiteral("by-tool.ppm");
    QVERIFY(runTool(work.path(), QStringLiteral("magick"), arguments));

    const QSize source = fit.Canvas.isValid() ? fit.Canvas : QSize(page.Width, page.Height);
    const Engine::TPageBitmap made =
        Engine::ResamplePage(page, fit.Keep, double(source.width()) / fit.Resize.width(),
                             double(source.height()) / fit.Resize.height());
    QVERIFY(Engine::WritePpm(work.filePath(QStringLiteral("here.ppm")), made));
    const QImage byTool(work.filePath(QStringLiteral("by-tool.ppm")));
    const QImage here(work.filePath(QStringLiteral("here.ppm")));
    QCOMPARE(here.size(), fit.Keep);
    QCOMPARE(byTool.size(), fit.Keep);
    // The image tool's canvas is white beyond the right and bottom edges,
    // where this process leaves the weights out: only the filter's reach (3
    // pixels) there may differ more than rounding.
    const QRect inner(0, 0, fit.Keep.width() - 4, fit.Keep.height() - 4);
    QVERIFY(largestDifference(byTool.copy(inner), here.copy(inner)) <= 1);
}

void TestPdfPages::onlyPlainTiffRead_data()
{
    QTest::addColumn<QStringList>("change"); // the image tool's arguments; empty: none
    QTest::addColumn<qint64>("cutTo");       // bytes kept; -1: all
    QTest::addColumn<bool>("read");
    QTest::newRow("as rendered") << QStringList() << qint64(-1) << true;
    QTest::newRow("compressed") << QStringList{"-compress", "LZW"} << qint64(-1) << false;
    QTest::newRow("grey") << QStringList{"-colorspace", "Gray"} << qint64(-1) << false;
    QTest::newRow("16 bits") << QStringList{"-depth", "16"} << qint64(-1) << false;
    QTest::newRow("with transparency") << QStringList{"-alpha", "set"} << qint64(-1) << false;
    QTest::newRow("truncated") << QStringList() << qint64(100000) << false;
    QTest::newRow("header only") << QStringList() << qint64(8) << false;
    QTest::newRow("empty") << QStringList() << qint64(0) << false;
}

// Any other kind of file, or a damaged one, is left to the image tool:
// refused here and not written to.
void TestPdfPages::onlyPlainTiffRead()
{
    QFETCH(QStringList, change);
    QFETCH(qint64, cutTo);
    QFETCH(bool, read);
    QTemporaryDir work;
    QVERIFY(renderBoxPage(work.path(), vectorProgram()));
    const QString path = work.filePath(QStringLiteral("page.tif"));
    if (!change.isEmpty())
        QVERIFY(runTool(work.path(), QStringLiteral("magick"),
                        QStringList{QStringLiteral("page.tif")} + change +
                            QStringList{QStringLiteral("page.tif")}));
    if (cutTo >= 0)
        QVERIFY(QFile::resize(path, cutTo));
    Engine::TPageBitmap page;
    QCOMPARE(Engine::ReadPageTiff(path, page), read);
    if (read)
        QCOMPARE(page.Pixels.size(), qsizetype(816) * 1056 * 3);
}

// A re-run that skips earlier outputs renders only the pages whose outputs
// are missing (the others keep their bytes), and then nothing at all; a
// re-run that overwrites replaces every page under its own name.
void TestPdfPages::rerunFinishesMissingPages()
{
    QTemporaryDir out;
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    options.SavePath = out.path() + QLatin1Char('/');
    const QList<TJobItem> items{TJobItem{m_pdf12, QStringLiteral("PDF"), QString()}};
    const JobRun first = runJob(items, options, 2);
    VERIFY_NO_FAILURES(first.results);
    QStringList pages;
    for (int page = 1; page <= 12; ++page)
        pages << QStringLiteral("twelve-%1.png").arg(page, 3, 10, QLatin1Char('0'));
    QCOMPARE(testutil::entriesBelow(options.SavePath), pages);
    for (const QString &name : pages)
        QVERIFY(testutil::writeFile(options.SavePath + name, "earlier output"));
    // An interrupted run: pages 3 and 10 are missing.
    QVERIFY(QFile::remove(options.SavePath + pages[2]));
    QVERIFY(QFile::remove(options.SavePath + pages[9]));

    options.Existing = TExistingPolicy::Skip;
    const JobRun rerun = runJob(items, options, 2);
    VERIFY_NO_FAILURES(rerun.results);
    const ConversionResult &finished = rerun.results.value(0);
    QVERIFY(!finished.Skipped);
    QCOMPARE(finished.Outputs, (QStringList{options.SavePath + pages[2], options.SavePath + pages[9]}));
    QCOMPARE(finished.Existing.size(), 10);
    QCOMPARE(testutil::entriesBelow(options.SavePath), pages);
    for (int page = 0; page < 12; ++page) {
        const bool written = page == 2 || page == 9;
        QCOMPARE(testutil::readAll(options.SavePath + pages[page]) == "earlier output", !written);
    }
    QCOMPARE(QImage(options.SavePath + pages[9]).size(), QSize(816, 1056));

    const JobRun again = runJob(items, options, 2);
    QVERIFY(again.results.value(0).Skipped);
    QCOMPARE(again.results.value(0).Existing.size(), 12);
    QCOMPARE(testutil::readAll(options.SavePath + pages[0]), QByteArray("earlier output"));

    options.Existing = TExistingPolicy::Overwrite;
    const JobRun replaced = runJob(items, options, 2);
    VERIFY_NO_FAILURES(replaced.results);
    QCOMPARE(replaced.results.value(0).Outputs.size(), 12);
    QCOMPARE(testutil::entriesBelow(options.SavePath), pages);
    for (const QString &name : pages)
        QCOMPARE(QImage(options.SavePath + name).size(), QSize(816, 1056));
}

void TestPdfPages::pagesAsRendered_data()
{
    QTest::addColumn<QByteArray>("entries"); // of the Letter page's dictionary
    QTest::addColumn<QSize>("size");         // of the output; invalid: refused as too large
    // Letter in units of 40 points: 130560 pixels wide at 384 dpi. Once
    // taken for Letter, it held the interpreter for minutes and gigabytes.
    QTest::newRow("user unit 40") << QByteArray("/UserUnit 40") << QSize();
    QTest::newRow("user unit 0.5") << QByteArray("/UserUnit 0.5") << QSize(408, 528);
    QTest::newRow("turned a quarter") << QByteArray("/Rotate 90") << QSize(1056, 816);
    // The interpreter renders the media box, not the crop box.
    QTest::newRow("crop box") << QByteArray("/CropBox [100 100 400 500]") << QSize(816, 1056);
    QTest::newRow("all three") << QByteArray("/CropBox [100 100 400 500] /Rotate 270 /UserUnit 2")
                               << QSize(2112, 1632);
}

// A page is sized as the interpreter renders it: within the image tool's
// limits it comes out at that size, beyond them it is refused at once with
// the page-size reason, before anything is rendered.
void TestPdfPages::pagesAsRendered()
{
    QFETCH(QByteArray, entries);
    QFETCH(QSize, size);
    QTemporaryDir work;
    const QString pdf = work.filePath(QStringLiteral("page.pdf"));
    QVERIFY(writeFile(pdf, onePagePdf(entries)));
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    options.SavePath = work.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(options.SavePath));
    QElapsedTimer timer;
    timer.start();
    const ConversionResult result = ConvertPdf(options, pdf);
    if (!size.isValid()) {
        QVERIFY(!result.Success);
        QCOMPARE(result.Why.Kind, TReasonKind::PageFailed);
        QCOMPARE(result.Why.PageKind, TReasonKind::TooLarge);
        QVERIFY2(result.Reason.contains(QLatin1String("130560x168960")), qPrintable(result.Reason));
        // Only the page count was read: seconds even on a busy machine.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(testutil::entriesBelow(options.SavePath).isEmpty());
        return;
    }
    QVERIFY2(result.Success, qPrintable(result.Reason));
    QCOMPARE(result.Outputs.size(), 1);
    QCOMPARE(QImage(result.Outputs.first()).size(), size);
}

QTEST_GUILESS_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
