// The PDF page planner without a tool: page sizes read from the
// interpreter's summary, the bitmap each page needs, the resolution a page
// is rendered for and the size it comes out at, and batches bounded by
// bytes, pages, resolution, the image tool's limits and the free space of
// the disk.

#include "engine/pdfplan.h"

#include <QTest>

#include <cmath>
#include <functional>

using namespace Engine;

namespace
{
const QSizeF letter(612, 792);
constexpr qint64 MiB = 1024 * 1024;

// Every batch as "first-last" (with "@dpi" when not 96, and " whole" when
// the renderer reduces it whole), then every failed page as "page: reason".
QString plan(const QList<QSizeF> &sizes, TPixelLimits limits, std::function<qint64()> freeBytes,
             int width = 0, std::set<int> leftOut = {}, bool ownSize = false, bool shrinkOnly = false)
{
    TPdfPlanner planner(sizes, limits, std::move(freeBytes), width, shrinkOnly, ownSize);
    planner.LeaveOut(std::move(leftOut));
    QStringList batches;
    TPageFailures failed;
    TPageRange batch;
    while (planner.Next(batch, failed))
        batches << QStringLiteral("%1-%2").arg(batch.First).arg(batch.Last) +
                       (batch.Dpi == PdfPageDpi ? QString() : QStringLiteral("@%1").arg(batch.Dpi)) +
                       (batch.DownScale == PdfBoxScale ? QStringLiteral(" whole") : QString());
    for (const auto &[page, reason] : failed)
        batches << QStringLiteral("%1: %2").arg(page).arg(reason.Detail);
    return batches.join(QStringLiteral(" | "));
}
} // namespace

class TestPdfPlan : public QObject
{
    Q_OBJECT

  private slots:
    void pageSizes_data();
    void pageSizes();
    void pagePixels_data();
    void pagePixels();
    void outputDpi_data();
    void outputDpi();
    void sizeAt96_data();
    void sizeAt96();
    void batches_data();
    void batches();
    void shrinkOnly_data();
    void shrinkOnly();
    void freeSpaceAskedPerBatch();
    void leftOutPages_data();
    void leftOutPages();
    void reducedWhole_data();
    void reducedWhole();
    void reservedBytesCount_data();
    void reservedBytesCount();
    void batchesOfAskedSize();
};

void TestPdfPlan::pageSizes_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QList<QSizeF>>("sizes");

    QTest::newRow("boxes of every page")
        << "File has 2 pages.\nPage 1 MediaBox: [0 0 612 792]\nPage 2 MediaBox: [ 0 0 842 595.5 ]\n"
        << QList<QSizeF>{letter, QSizeF(842, 595.5)};
    QTest::newRow("box not at the origin") << "File has 1 page.\nPage 1 MediaBox: [100 -50 -512 742]\n"
                                           << QList<QSizeF>{QSizeF(612, 792)};
    QTest::newRow("page without a box is Letter") << "File has 3 pages.\nPage 2 MediaBox: [0 0 100 200]\n"
                                                  << QList<QSizeF>{letter, QSizeF(100, 200), letter};
    QTest::newRow("box of a page beyond the count") << "File has 1 page.\nPage 2 MediaBox: [0 0 100 200]\n"
                                                    << QList<QSizeF>{letter};
    // As the interpreter renders them: the media box in user units, turned
    // a quarter when the page says so; a crop box is not what it renders.
    QTest::newRow("user unit")
        << "File has 2 pages.\nPage 1 UserUnit: 40.000000  MediaBox: [0 0 612 792]\n"
           "Page 2 UserUnit: 0.500000  MediaBox: [0 0 612 792]\n"
        << QList<QSizeF>{QSizeF(24480, 31680), QSizeF(306, 396)};
    QTest::newRow("quarter turns")
        << "File has 5 pages.\nPage 1 MediaBox: [0 0 612 792]    Rotate = 90 \n"
           "Page 2 MediaBox: [0 0 612 792]    Rotate = 180 \nPage 3 MediaBox: [0 0 612 792]    Rotate = -90 \n"
           "Page 4 MediaBox: [0 0 612 792]    Rotate = 450 \nPage 5 MediaBox: [0 0 612 792]    Rotate = 360 \n"
        << QList<QSizeF>{QSizeF(792, 612), letter, QSizeF(792, 612), QSizeF(792, 612), letter};
    QTest::newRow("crop box") << "File has 1 page.\nPage 1 MediaBox: [0 0 612 792] CropBox: [100 100 400 500]\n"
                              << QList<QSizeF>{letter};
    QTest::newRow("every box, a unit and a turn")
        << "File has 1 page.\nPage 1 UserUnit: 2.000000  MediaBox: [0 0 612 792] CropBox: [0 0 300 300] "
           "BleedBox: [0 0 250 250] TrimBox: [1 1 200 200] ArtBox: [2 2 100 100]    Rotate = 270 \n"
        << QList<QSizeF>{QSizeF(1584, 1224)};
    QTest::newRow("a unit that is no size counts as one")
        << "File has 3 pages.\nPage 1 UserUnit: 0.000000  MediaBox: [0 0 612 792]\n"
           "Page 2 UserUnit: -4  MediaBox: [0 0 612 792]\nPage 3 UserUnit: nan  MediaBox: [0 0 612 792]\n"
        << QList<QSizeF>(3, letter);
    QTest::newRow("beyond any page: held at ten million points")
        << "File has 1 page.\nPage 1 UserUnit: 1e300  MediaBox: [0 0 612 1e308]\n"
        << QList<QSizeF>{QSizeF(1e7, 1e7)};
    QTest::newRow("a page line only at the start of a line")
        << "File has 1 page.\nPage 1 MediaBox: [0 0 612 792]\n    Fonts used: \n"
           "        Page 1 MediaBox: [0 0 9999 9999]\n"
        << QList<QSizeF>{letter};
    QTest::newRow("no count") << "Page 1 MediaBox: [0 0 612 792]\n" << QList<QSizeF>{};
    QTest::newRow("error text") << "Error: /syntaxerror in pdfopen\n" << QList<QSizeF>{};
}

void TestPdfPlan::pageSizes()
{
    QFETCH(QString, summary);
    QFETCH(QList<QSizeF>, sizes);
    QCOMPARE(PdfPageSizes(summary), sizes);
}

void TestPdfPlan::pagePixels_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<qint64>("bytes"); // rows padded to 4 bytes, and the 54-byte header

    QTest::newRow("Letter") << letter << qint64(3264) << qint64(4224) << qint64(3264 * 3 * 4224 + 54);
    QTest::newRow("one point: rounded up, row padded")
        << QSizeF(1, 1) << qint64(6) << qint64(6) << qint64(20 * 6 + 54);
    QTest::newRow("empty") << QSizeF(0, 0) << qint64(0) << qint64(0) << qint64(54);
}

void TestPdfPlan::pagePixels()
{
    QFETCH(QSizeF, points);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(qint64, bytes);
    const TPdfPage page = PagePixels(points);
    QCOMPARE(page.Width, width);
    QCOMPARE(page.Height, height);
    QCOMPARE(page.Bytes, bytes);
}

void TestPdfPlan::outputDpi_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<int>("width"); // 0: none
    QTest::addColumn<int>("dpi");

    QTest::newRow("no width") << letter << 0 << 96;
    // 612 points at 36 dpi: 306 pixels, the least at or above 300.
    QTest::newRow("smaller than the page") << letter << 300 << 36;
    QTest::newRow("exactly a page's 96 dpi") << letter << 816 << 96;
    QTest::newRow("larger than the page") << letter << 2000 << 236;
    QTest::newRow("one pixel") << letter << 1 << 1;
    // The page written at twice the resolution within 16000 pixels of
    // height: 792 points at most 727 dpi.
    QTest::newRow("kept within the tool") << letter << 20000 << 727;
    QTest::newRow("empty page") << QSizeF(0, 0) << 300 << 96;
}

void TestPdfPlan::outputDpi()
{
    QFETCH(QSizeF, points);
    QFETCH(int, width);
    QFETCH(int, dpi);
    QCOMPARE(PageOutputDpi(points, width, {16000, 16000}), dpi);
    if (width > 0 && dpi < 727 && points.width() > 0) {
        // The page the interpreter writes is at least twice width wide:
        // the image tool's last resize is at least a halving.
        const qint64 rendered = qint64(std::floor(points.width() * dpi * PdfRenderScale / 72.0 + 0.5));
        QVERIFY(rendered / PdfDownScale >= width * PdfReadScale);
    }
}

void TestPdfPlan::sizeAt96_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<QSize>("rendered"); // the page the interpreter wrote (halved)
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("resize");
    QTest::addColumn<QSize>("keep");

    QTest::newRow("Letter: a multiple of four")
        << letter << QSize(1632, 2112) << QSize() << QSize(816, 1056) << QSize(816, 1056);
    // 3175x4490 pixels at 384 dpi: the odd width is padded to 3175 half
    // pixels and resized to twice the quarter (794), of which 794 are kept.
    QTest::newRow("A4: an odd width") << QSizeF(595.276, 841.89) << QSize(1587, 2245) << QSize(3175, 2245)
                                      << QSize(1588, 1123) << QSize(794, 1123);
    QTest::newRow("turned by the document") << QSizeF(595.276, 841.89) << QSize(2245, 1587)
                                            << QSize(2245, 3175) << QSize(1123, 1588) << QSize(1123, 794);
    // 3173x4491: both sides odd.
    QTest::newRow("both sides odd") << QSizeF(595, 842) << QSize(1586, 2245) << QSize(3173, 4491)
                                    << QSize(1586, 2246) << QSize(793, 1123);
    QTest::newRow("a size the boxes do not explain is halved")
        << letter << QSize(501, 400) << QSize() << QSize(251, 200) << QSize(251, 200);
    QTest::newRow("unreadable") << letter << QSize() << QSize() << QSize() << QSize();
}

void TestPdfPlan::sizeAt96()
{
    QFETCH(QSizeF, points);
    QFETCH(QSize, rendered);
    QFETCH(QSize, canvas);
    QFETCH(QSize, resize);
    QFETCH(QSize, keep);
    const TPageFit fit = PageFitAt96(rendered, points);
    QCOMPARE(fit.Canvas, canvas);
    QCOMPARE(fit.Resize, resize);
    QCOMPARE(fit.Keep, keep);
}

void TestPdfPlan::batches_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<qint64>("limit"); // the image tool's width and height limit
    QTest::addColumn<qint64>("free");  // free bytes on the disk; negative: unknown
    QTest::addColumn<int>("width");    // the chosen output width; 0: none
    QTest::addColumn<QString>("expected");

    const QSizeF small(100, 100);
    const QSizeF huge(7200, 7200);
    const QString tooLarge = "page too large (38400x38400 pixels at 384 dpi; the image tool takes at most "
                             "16000x16000)";
    // Letter pages 1000 pixels wide (118 dpi) are written at 236 dpi, 14.9
    // MiB each: six fit in a batch's 96 MiB.
    QTest::newRow("bounded by bytes")
        << QList<QSizeF>(12, letter) << qint64(16000) << qint64(-1) << 1000 << "1-6@118 | 7-12@118";
    QTest::newRow("one resolution per batch")
        << QList<QSizeF>{letter, letter, QSizeF(595, 842), letter} << qint64(16000) << qint64(-1) << 300
        << "1-2@36 | 3-3@37 | 4-4@36";
    QTest::newRow("bounded by pages")
        << QList<QSizeF>(50, small) << qint64(16000) << qint64(-1) << 0 << "1-24 | 25-48 | 49-50";
    QTest::newRow("one page") << QList<QSizeF>{letter} << qint64(16000) << 1000 * MiB << 0 << "1-1";
    QTest::newRow("no page") << QList<QSizeF>{} << qint64(16000) << qint64(-1) << 0 << "";
    QTest::newRow("too large page fails alone")
        << QList<QSizeF>{small, small, huge, small, small} << qint64(16000) << qint64(-1) << 0
        << "1-2 | 4-5 | 3: " + tooLarge;
    QTest::newRow("too large first and last page")
        << QList<QSizeF>{huge, small, huge} << qint64(16000) << qint64(-1) << 0
        << "2-2 | 1: " + tooLarge + " | 3: " + tooLarge;
    // Within the tool's pixels, but its bitmap alone above 768 MiB.
    QTest::newRow("too many bytes for one page")
        << QList<QSizeF>{QSizeF(3400, 3400), small} << qint64(100000) << qint64(-1) << 0
        << "2-2 | 1: page too large (18134x18134 pixels at 384 dpi; the image tool takes at most "
           "100000x100000)";
    // A Letter box in units of 40 points: 130560 pixels wide at 384 dpi.
    QTest::newRow("scaled by its user unit")
        << QList<QSizeF>{QSizeF(24480, 31680), small} << qint64(16000) << qint64(-1) << 0
        << "2-2 | 1: page too large (130560x168960 pixels at 384 dpi; the image tool takes at most "
           "16000x16000)";
    QTest::newRow("within the tool's height only")
        << QList<QSizeF>{small, QSizeF(100, 3001)} << qint64(16000) << qint64(-1) << 0
        << "1-1 | 2: page too large (534x16006 pixels at 384 dpi; the image tool takes at most "
           "16000x16000)";
    // A batch needs its bitmaps (Letter written at 192 dpi: 9.9 MiB) and 16
    // MiB more.
    QTest::newRow("no space: the batch fails whole")
        << QList<QSizeF>(3, letter) << qint64(16000) << 20 * MiB << 0
        << "1: no space left on device | 2: no space left on device | 3: no space left on device";
    QTest::newRow("just enough space")
        << QList<QSizeF>(2, letter) << qint64(16000) << 2 * (1632 * 3 * 2112 + 54) + 16 * MiB << 0 << "1-2";
    QTest::newRow("one byte short") << QList<QSizeF>(2, letter) << qint64(16000)
                                    << 2 * (1632 * 3 * 2112 + 54) + 16 * MiB - 1 << 0
                                    << "1: no space left on device | 2: no space left on device";
}

void TestPdfPlan::batches()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(qint64, limit);
    QFETCH(qint64, free);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(plan(
                 sizes, {limit, limit}, [free] { return free; }, width),
             expected);
}

void TestPdfPlan::shrinkOnly_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shrinkOnly");
    QTest::addColumn<QString>("expected");

    // Letter at 236 dpi is written at 472 dpi, 59.6 MiB: one to a batch.
    const QList<QSizeF> two(2, letter);
    QTest::newRow("wider than the page") << two << 2000 << false << "1-1@236 | 2-2@236";
    QTest::newRow("wider than the page, shrink only: its own size") << two << 2000 << true << "1-2";
    QTest::newRow("exactly the page, shrink only") << two << 816 << true << "1-2";
    QTest::newRow("narrower than the page, shrink only") << two << 300 << true << "1-2@36";
    // A small page (100 points, 134 pixels at 96 dpi) would be rendered
    // for 816 pixels at 588 dpi: with shrink only it keeps its own size, as
    // the Letter page does, and both go in one batch.
    const QList<QSizeF> mixed{QSizeF(100, 100), letter};
    QTest::newRow("a small page enlarged") << mixed << 816 << false << "1-1@588 | 2-2";
    QTest::newRow("a small page, shrink only") << mixed << 816 << true << "1-2";
}

// With shrink only, no page is rendered for more than its own 96-dpi size;
// a page already narrower than the width keeps it.
void TestPdfPlan::shrinkOnly()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(int, width);
    QFETCH(bool, shrinkOnly);
    QFETCH(QString, expected);
    QCOMPARE(plan(
                 sizes, {16000, 16000}, [] { return qint64(-1); }, width, {}, false, shrinkOnly),
             expected);
}

// The disk is asked again before each batch: space freed by the batches
// before (or taken by others) counts.
void TestPdfPlan::freeSpaceAskedPerBatch()
{
    QList<qint64> answers{0, -1, 0, 1000 * MiB};
    int asked = 0;
    const QString planned =
        plan(QList<QSizeF>(32, letter), {16000, 16000}, [&] { return answers.value(asked++, 0); });
    // Halved Letter pages (9.9 MiB) go nine to a batch.
    QCOMPARE(asked, 4);
    QStringList noSpace;
    for (const int page : {1, 2, 3, 4, 5, 6, 7, 8, 9, 19, 20, 21, 22, 23, 24, 25, 26, 27})
        noSpace << QStringLiteral("%1: no space left on device").arg(page);
    QCOMPARE(planned, QStringLiteral("10-18 | 28-32 | ") + noSpace.join(QStringLiteral(" | ")));
}

void TestPdfPlan::leftOutPages_data()
{
    QTest::addColumn<QList<int>>("leftOut");
    QTest::addColumn<int>("huge"); // a page far too large, 0: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QList<int>{} << 0 << "1-20";
    QTest::newRow("a batch ends before each") << QList<int>{3, 10, 11} << 0 << "1-2 | 4-9 | 12-20";
    QTest::newRow("first and last") << QList<int>{1, 20} << 0 << "2-19";
    QTest::newRow("a too large page left out fails nothing") << QList<int>{5} << 5 << "1-4 | 6-20";
    QList<int> all;
    for (int page = 1; page <= 20; ++page)
        all << page;
    QTest::newRow("every page") << all << 0 << "";
}

// Pages whose outputs are there already are not rendered: batches go round them.
void TestPdfPlan::leftOutPages()
{
    QFETCH(QList<int>, leftOut);
    QFETCH(int, huge);
    QFETCH(QString, expected);
    QList<QSizeF> sizes(20, QSizeF(100, 100));
    if (huge > 0)
        sizes[huge - 1] = QSizeF(7200, 7200);
    QCOMPARE(plan(sizes, {16000, 16000}, [] { return qint64(-1); }, 0, {leftOut.cbegin(), leftOut.cend()}),
             expected);
}

void TestPdfPlan::reducedWhole_data()
{
    QTest::addColumn<QList<QSizeF>>("sizes");
    QTest::addColumn<bool>("ownSize");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("expected");

    // A4 is 3175x4490 pixels at 384 dpi, A5 2235x3175; Letter 3264x4224 and
    // Legal 3264x5376 divide by four.
    const QSizeF a4(595.276, 841.89);
    QTest::newRow("Letter and Legal")
        << QList<QSizeF>{letter, letter, QSizeF(612, 1008)} << true << qint64(-1) << "1-3 whole";
    QTest::newRow("A4 is halved") << QList<QSizeF>(2, a4) << true << qint64(-1) << "1-2";
    QTest::newRow("a batch holds one reduction")
        << QList<QSizeF>{letter, a4, QSizeF(419.528, 595.276), letter, letter} << true << qint64(-1)
        << "1-1 whole | 2-3 | 4-5 whole";
    QTest::newRow("a resize: halved") << QList<QSizeF>(2, letter) << false << qint64(-1) << "1-2";
    // Letter pages reduced whole take 2.5 MiB each on the disk: eight in 40
    // MiB with the 16 spare, where halved ones (9.9 MiB) would not fit.
    QTest::newRow("the disk counts the reduced bitmaps")
        << QList<QSizeF>(8, letter) << true << 40 * MiB << "1-8 whole";
}

// Pages at their own size whose sides allow it are reduced whole by the
// renderer; the rest, and every page of a resize, are halved.
void TestPdfPlan::reducedWhole()
{
    QFETCH(QList<QSizeF>, sizes);
    QFETCH(bool, ownSize);
    QFETCH(qint64, free);
    QFETCH(QString, expected);
    QCOMPARE(plan(
                 sizes, {16000, 16000}, [free] { return free; }, 0, {}, ownSize),
             expected);
}

void TestPdfPlan::reservedBytesCount_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("expected");
    // 24 Letter pages reduced whole take 59.2 MiB, and 16 MiB are kept
    // spare: the second batch needs 134.3 MiB free while the first one is
    // still to be written.
    QTest::newRow("room for both") << 135 * MiB << "1-24 | 25-48";
    QTest::newRow("room for one") << 134 * MiB << "1-24 | 25: no space left on device";
}

// Batches rendered together: the free space asked for the second one does
// not show the first one's bitmaps yet, so their bytes are held back.
void TestPdfPlan::reservedBytesCount()
{
    QFETCH(qint64, free);
    QFETCH(QString, expected);
    TPdfPlanner planner(
        QList<QSizeF>(48, letter), {16000, 16000}, [free] { return free; }, 0, false, true);
    TPageFailures failed;
    TPageRange first, second;
    QVERIFY(planner.Next(first, failed));
    QCOMPARE(first.Bytes, 24 * (816 * 3 * 1056 + 54));
    QStringList planned{QStringLiteral("%1-%2").arg(first.First).arg(first.Last)};
    if (planner.Next(second, failed, first.Bytes))
        planned << QStringLiteral("%1-%2").arg(second.First).arg(second.Last);
    if (!failed.empty())
        planned << QStringLiteral("%1: %2").arg(failed.begin()->first).arg(failed.begin()->second.Detail);
    QCOMPARE(planned.join(QStringLiteral(" | ")), expected);
}

// A batch holds no more pages than asked for, and never more than a batch may.
void TestPdfPlan::batchesOfAskedSize()
{
    TPdfPlanner planner(QList<QSizeF>(60, QSizeF(100, 100)), {16000, 16000}, [] { return qint64(-1); });
    TPageFailures failed;
    QStringList planned;
    TPageRange batch;
    for (const int pages : {5, 5, 30, 1})
        if (planner.Next(batch, failed, 0, pages))
            planned << QStringLiteral("%1-%2 (%3 left)")
                           .arg(batch.First)
                           .arg(batch.Last)
                           .arg(planner.PagesLeft());
    QCOMPARE(planned.join(QStringLiteral(" | ")),
             QStringLiteral("1-5 (55 left) | 6-10 (50 left) | 11-34 (26 left) | 35-35 (25 left)"));
}

QTEST_APPLESS_MAIN(TestPdfPlan)
#include "tst_pdfplan.moc"
