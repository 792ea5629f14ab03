// The tool argument lists of every route, built without running a tool: each
// row is what the tools are told for one combination of input, options and
// facts measured before.

#include "engine/arguments.h"
#include "engine/svgrefs.h"
#include "engine/toollimits.h"
#include "tools.h"

#include <QTest>

using namespace Engine;

// Qt Test runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name, and QFETCH reads those rows column by column. Every test here only
// builds or parses text, so no tool is started.
class TestArguments : public QObject
{
    Q_OBJECT

  private slots:
    void imageArguments_data();
    void imageArguments();
    void pageResize_data();
    void pageResize();
    void jfifDensity_data();
    void jfifDensity();
    void resizeGeometry_data();
    void resizeGeometry();
    void svgDensity_data();
    void svgDensity();
    void drawingWidth_data();
    void drawingWidth();
    void optionsProblem_data();
    void optionsProblem();
    void modeProblem_data();
    void modeProblem();
    void interpreterArguments_data();
    void interpreterArguments();
    void resourceList_data();
    void resourceList();
    void pictureArguments_data();
    void pictureArguments();
    void inspection_data();
    void inspection();
    void svgReferences_data();
    void svgReferences();
};

void TestArguments::imageArguments_data()
{
    // Each row describes one conversion, and the last two columns are the expected image-tool and
    // encoder lists, joined by spaces.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width"); // 0: UseWidth off
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("threads");
    QTest::addColumn<double>("density"); // measured for a drawing
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("imageTool");
    QTest::addColumn<QString>("encoder"); // empty: the direct route

    // clang-format off
    QTest::newRow("PNG to PNG") << "PNG" << "PNG" << 0 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient out2.png" << "";
    QTest::newRow("BMP to TIFF") << "BMP" << "TIFF" << 0 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient out2.tiff" << "";
    // In these rows quality is written for a JPG or RAW source even to PNG or TIFF, but not for a
    // PNG or BMP source to those formats; it comes after orientation and any resize.
    QTest::newRow("JPG source gets quality") << "JPG" << "PNG" << 0 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -quality 80 out2.png" << "";
    QTest::newRow("RAW to TIFF gets quality") << "RAW" << "TIFF" << 0 << 0 << 55 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -quality 55 out2.tiff" << "";
    // Only a GIF source to GIF or WEBP drops the [0] suffix, so every frame is read; the other
    // rows read the first picture only.
    QTest::newRow("GIF to GIF keeps frames") << "GIF" << "GIF" << 0 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png -auto-orient -quality 80 out2.gif" << "";
    QTest::newRow("PNG to WEBP at width") << "PNG" << "WEBP" << 300 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 300x out2.webp" << "";
    QTest::newRow("GIF to WEBP at width") << "GIF" << "WEBP" << 300 << 0 << 80 << true << 0 << 0.0 << ""
        << "in1.png -auto-orient -resize 300x -quality 80 out2.webp" << "";
    // A drawing's settings go before the input name so they apply as it is read: no background,
    // and a density only when a width is asked.
    QTest::newRow("SVG at width") << "SVG" << "PNG" << 300 << 0 << 80 << true << 0 << 451.0 << ""
        << "-background none -density 451 in1.png[0] -auto-orient -resize 300x out2.png" << "";
    // With UseWidth off the measured 451 is not passed on. A GIF made from a non-GIF source gets
    // the channel and alpha sequence that ends in a zero threshold on the alpha channel.
    QTest::newRow("SVG without width ignores a density") << "SVG" << "GIF" << 0 << 0 << 80 << true << 0 << 451.0 << ""
        << "-background none in1.png[0] -auto-orient -channel RGB -negate +channel -alpha associate -alpha on -channel RGB -negate -channel A -threshold 0 +channel out2.gif" << "";
    // A ScalePercent of 25 becomes "-resize 25%"; when a width is also set, only the width is
    // written, as the next row shows.
    QTest::newRow("scale") << "BMP" << "PNG" << 0 << 25 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 25% out2.png" << "";
    QTest::newRow("width wins over scale") << "BMP" << "PNG" << 300 << 25 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 300x out2.png" << "";
    // The scale's resize is placed before the GIF transparency steps.
    QTest::newRow("PDF page") << "BMP" << "GIF" << 0 << 25 << 80 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 25% -channel RGB -negate +channel -alpha associate -alpha on -channel RGB -negate -channel A -threshold 0 +channel out2.gif" << "";
    // The JPG route splits in two. The image tool flattens onto white, applies the profile, strips
    // metadata, forces TrueColor sRGB and writes a PPM to standard output. The encoder list holds
    // only the quality and the output file.
    QTest::newRow("JPG through the encoder") << "JPG" << "JPG" << 0 << 0 << 80 << true << 0 << 0.0 << "/icc/srgb.icc"
        << "in1.png[0] -auto-orient -background white -alpha remove -profile /icc/srgb.icc -strip -type TrueColor -colorspace sRGB PPM:-"
        << "-quality 80 -outfile out2.JPG";
    QTest::newRow("JPG without a profile") << "PNG" << "JPG" << 120 << 0 << 95 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 120x -background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-"
        << "-quality 95 -outfile out2.JPG";
    // The format name is matched regardless of case: "jpg" takes the same route and gets the same
    // upper-case extension.
    QTest::newRow("lower-case jpg takes the encoder") << "PNG" << "jpg" << 120 << 0 << 95 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 120x -background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-"
        << "-quality 95 -outfile out2.JPG";
    // With KeepMetadata false a -strip is added after orientation and any resize, and before
    // quality, as the next rows place it.
    QTest::newRow("strip PNG") << "PNG" << "PNG" << 0 << 0 << 80 << false << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -strip out2.png" << "";
    QTest::newRow("strip GIF before quality") << "GIF" << "GIF" << 0 << 0 << 80 << false << 0 << 0.0 << ""
        << "in1.png -auto-orient -strip -quality 80 out2.gif" << "";
    QTest::newRow("strip WEBP after resize") << "JPG" << "WEBP" << 200 << 0 << 80 << false << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -resize 200x -strip -quality 80 out2.webp" << "";
    QTest::newRow("strip TIFF") << "JPG" << "TIFF" << 0 << 0 << 80 << false << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -strip -quality 80 out2.tiff" << "";
    // The bitmap list on the JPG route already strips, so turning metadata off adds no second
    // -strip.
    QTest::newRow("strip JPG: the bitmap's strip only") << "JPG" << "JPG" << 0 << 0 << 80 << false << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-"
        << "-quality 80 -outfile out2.JPG";
    // A thread count above zero puts "-limit thread N" first, ahead even of a drawing's background
    // and density; zero leaves the limit out.
    QTest::newRow("one tool thread") << "PNG" << "PNG" << 0 << 0 << 80 << true << 1 << 0.0 << ""
        << "-limit thread 1 in1.png[0] -auto-orient out2.png" << "";
    QTest::newRow("threads before a drawing's background") << "SVG" << "PNG" << 300 << 0 << 80 << true << 2 << 9.0 << ""
        << "-limit thread 2 -background none -density 9 in1.png[0] -auto-orient -resize 300x out2.png" << "";
    // AVIF output is flattened onto white and given quality even from a PNG source, which gets no
    // quality for PNG or TIFF output.
    QTest::newRow("AVIF gets quality from any input, no transparency") << "PNG" << "AVIF" << 0 << 0 << 62 << true << 0 << 0.0 << ""
        << "in1.png[0] -auto-orient -background white -alpha remove -quality 62 out2.avif" << "";
    // The thread limit lands on the image tool's list only; the encoder list is the same as
    // without it.
    QTest::newRow("threads on the JPG route") << "PNG" << "JPG" << 0 << 0 << 70 << true << 1 << 0.0 << "/p.icc"
        << "-limit thread 1 in1.png[0] -auto-orient -background white -alpha remove -profile /p.icc -strip -type TrueColor -colorspace sRGB PPM:-"
        << "-quality 70 -outfile out2.JPG";
    // clang-format on
}

void TestArguments::imageArguments()
{
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, scale);
    QFETCH(int, quality);
    QFETCH(bool, keep);
    QFETCH(int, threads);
    QFETCH(double, density);
    QFETCH(QString, profile);
    QFETCH(QString, imageTool);
    QFETCH(QString, encoder);

    ConversionOptions options;
    // The address of OutputFormat's result is taken, so the call yields an lvalue; the same lookup
    // is repeated below for the extension and the route flag.
    options.SaveFormat = &OutputFormat(format);
    options.UseWidth = width > 0;
    // Width is still 540 when the row's width is 0, so a row with UseWidth off would show a stray
    // "540x" resize if the flag were ignored.
    options.Width = width > 0 ? width : 540;
    options.Quality = quality;
    options.KeepMetadata = keep;
    TImageFacts facts;
    facts.InputType = type;
    facts.InputName = QStringLiteral("in1.png");
    // The output name carries the scratch extension for the format, which is why expectations read
    // out2.png, out2.tiff or out2.JPG.
    facts.OutputName = QStringLiteral("out2.") + ScratchOutputExtension(OutputFormat(format));
    facts.ScalePercent = scale;
    facts.ToolThreads = threads;
    facts.SvgDensity = density;
    facts.Profile = profile;

    // ImageArguments returns both lists at once, and JoinArguments joins each with spaces before
    // the comparison.
    const TImageArguments lists = ImageArguments(options, facts);
    QCOMPARE(JoinArguments(lists.ImageTool), imageTool);
    QCOMPARE(JoinArguments(lists.Encoder), encoder);
    // The format's JpegRoute flag must agree with the row: the encoder list is non-empty exactly
    // when the format is on the JPG route.
    QCOMPARE(OutputFormat(format).JpegRoute, !encoder.isEmpty());
}

// A PDF page reduced by the interpreter loses the interpreter's colour
// profile and gets the image tool's last resize: to the exact 96-dpi size,
// or to the chosen width, which wins.
void TestArguments::pageResize_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width"); // 0: UseWidth off
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("resize");
    QTest::addColumn<QSize>("keep");
    QTest::addColumn<bool>("box");
    QTest::addColumn<QString>("imageTool");

    // A letter page of 8.5 by 11 inches at 96 dpi: 8.5 × 96 = 816 and 11 × 96 = 1056.
    const QSize letter(816, 1056);
    // A page brought to its 96-dpi size says so (its render was finer).
    const QString at96 = "-units PixelsPerInch -density 96 ";
    // With no canvas the page is forced to the exact size with "!" and followed by the 96-dpi
    // density; "+profile *" precedes orientation because DropProfiles is set.
    QTest::newRow("exact size") << "PNG" << 0 << QSize() << letter << letter << false
                                << "in1.png[0] +profile * -auto-orient -resize 816x1056! " + at96 +
                                       "out2.png";
    // The canvas pads the page on white from the top left to 3175x2245, reduces it to 1588x1123,
    // then crops the kept 794x1123 from the corner and resets the page geometry with +repage.
    QTest::newRow("an odd side padded, then cropped")
        << "PNG" << 0 << QSize(3175, 2245) << QSize(1588, 1123) << QSize(794, 1123) << false
        << "in1.png[0] +profile * -auto-orient -background white -gravity NorthWest -extent 3175x2245 "
           "-resize 1588x1123! -crop 794x1123+0+0 +repage " +
               at96 + "out2.png";
    // The width of 300 is not written: the fit's exact resize takes its place.
    QTest::newRow("the fit stands for a width")
        << "GIF" << 300 << QSize() << letter << letter << false
        << "in1.png[0] +profile * -auto-orient -resize 816x1056! " + at96 + "out2.gif";
    // An empty fit writes neither a resize nor the density.
    QTest::newRow("no size known") << "PNG" << 0 << QSize() << QSize() << QSize() << false
                                   << "in1.png[0] +profile * -auto-orient out2.png";
    // Reduced whole by the interpreter: only the box's correction, one 5x5
    // kernel (the 5-tap fit across times the same down).
    QTest::newRow("reduced whole") << "PNG" << 0 << QSize() << QSize() << QSize() << true
                                   << "in1.png[0] +profile * -auto-orient -morphology Convolve 5x5:"
                                      "0.003025,-0.00385,-0.05335,-0.00385,0.003025,"
                                      "-0.00385,0.0049,0.0679,0.0049,-0.00385,"
                                      "-0.05335,0.0679,0.9409,0.0679,-0.05335,"
                                      "-0.00385,0.0049,0.0679,0.0049,-0.00385,"
                                      "0.003025,-0.00385,-0.05335,-0.00385,0.003025 out2.png";
    // On the JPG route the page's resize and density come before the flattening, so they shape the
    // PPM the encoder receives.
    QTest::newRow("JPG route")
        << "JPG" << 0 << QSize() << letter << letter << false
        << "in1.png[0] +profile * -auto-orient -resize 816x1056! " + at96 +
               "-background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-";
}

void TestArguments::pageResize()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(QSize, canvas);
    QFETCH(QSize, resize);
    QFETCH(QSize, keep);
    QFETCH(bool, box);
    QFETCH(QString, imageTool);
    // The input type, Frame 0 and DropProfiles stay fixed; only the format, the width and the fit
    // vary between rows. Width is passed as given, even 0.
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.UseWidth = width > 0;
    options.Width = width;
    options.KeepMetadata = true;
    TImageFacts facts;
    facts.InputType = QStringLiteral("PNG");
    facts.InputName = QStringLiteral("in1.png");
    facts.OutputName = QStringLiteral("out2.") + ScratchOutputExtension(OutputFormat(format));
    // PageFit is filled in the order canvas, resize, keep, box.
    facts.PageFit = {canvas, resize, keep, box};
    facts.Frame = 0;
    facts.DropProfiles = true;
    QCOMPARE(JoinArguments(ImageArguments(options, facts).ImageTool), imageTool);
}

// The density a bitmap file gave the encoder, for a JPEG made through a PPM:
// pixels per metre cut to whole pixels, then hundreds of them.
void TestArguments::jfifDensity_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QByteArray>("fields");

    // The printed text is "x y unit", as the image tool writes it for "%x %y %U"; the expected
    // bytes are compared whole.
    QTest::newRow("per centimetre") << "37.799999999999997158 37.799999999999997158 PixelsPerCentimeter"
                                    << QByteArray("\x02\x00\x25\x00\x25", 5);
    QTest::newRow("per inch") << "72 72 PixelsPerInch" << QByteArray("\x02\x00\x1c\x00\x1c", 5);
    QTest::newRow("unlike sides") << "300 150 PixelsPerInch" << QByteArray("\x02\x00\x76\x00\x3b", 5);
    // An empty array means no density is passed on: an undefined unit, a density below a pixel per
    // metre, or no text at all.
    QTest::newRow("undefined unit: none") << "72 72 Undefined" << QByteArray();
    QTest::newRow("below a pixel per metre") << "0.001 0.001 PixelsPerInch" << QByteArray();
    QTest::newRow("nothing printed") << "" << QByteArray();
}

void TestArguments::jfifDensity()
{
    QFETCH(QString, printed);
    QFETCH(QByteArray, fields);
    // The second half sets DensityName on a JPG conversion and expects the image tool to write "%x
    // %y %U" into that file just before the PPM output.
    QCOMPARE(JfifDensity(printed), fields);
    // The image tool writes the density beside the bitmap it pipes.
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
    TImageFacts facts;
    facts.InputType = QStringLiteral("PNG");
    facts.InputName = QStringLiteral("in1.png");
    facts.OutputName = QStringLiteral("out2.JPG");
    facts.DensityName = QStringLiteral("density3.txt");
    QCOMPARE(JoinArguments(ImageArguments(options, facts).ImageTool),
             "in1.png[0] -auto-orient -background white -alpha remove -strip -type TrueColor -colorspace "
             "sRGB -format \"%x %y %U\" -write "
             "info:density3.txt PPM:-");
}

namespace
{
// Options resizing in mode to values (one number, or two for a box).
ConversionOptions resizing(const QString &mode, const QList<int> &values, bool shrinkOnly)
{
    // Every size field gets the first value, so whichever mode is chosen reads its own field. The
    // fit height falls back to the first value, making a one-value box square.
    ConversionOptions options;
    options.UseWidth = !mode.isEmpty();
    // An empty or unknown mode falls back to Width; for an empty mode UseWidth is off anyway.
    options.ResizeMode = ParseResizeMode(mode).value_or(TResizeMode::Width);
    options.ShrinkOnly = shrinkOnly;
    // With an empty list the first value is 540.
    const int first = values.value(0, 540);
    options.Width = options.LongEdge = options.FitWidth = options.Percent = first;
    options.FitHeight = values.value(1, first);
    return options;
}
} // namespace

void TestArguments::resizeGeometry_data()
{
    QTest::addColumn<QString>("mode"); // empty: no resize
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("shrinkOnly");
    QTest::addColumn<int>("scale"); // the picture's own size in percent of its pixels
    QTest::addColumn<QStringList>("geometries");

    using L = QStringList;
    // Expectations list the -resize geometries in order; an empty list means no resize at all.
    QTest::newRow("off") << "" << QList<int>{} << false << 0 << L{};
    QTest::newRow("off, page scale") << "" << QList<int>{} << false << 25 << L{"25%"};
    QTest::newRow("width") << "width" << QList<int>{300} << false << 0 << L{"300x"};
    // With shrink only, width, long-edge and fit geometries end in ">"; percentages get no ">" and
    // are capped at 100 instead.
    QTest::newRow("width, shrink only") << "width" << QList<int>{300} << true << 0 << L{"300x>"};
    // A long edge of 800 becomes an 800x800 box, so the longer side ends at 800 and the
    // proportions are kept.
    QTest::newRow("long edge") << "longedge" << QList<int>{800} << false << 0 << L{"800x800"};
    QTest::newRow("long edge, shrink only") << "longedge" << QList<int>{800} << true << 0 << L{"800x800>"};
    QTest::newRow("fit") << "fit" << QList<int>{640, 480} << false << 0 << L{"640x480"};
    QTest::newRow("fit, shrink only") << "fit" << QList<int>{640, 480} << true << 0 << L{"640x480>"};
    QTest::newRow("percent") << "percent" << QList<int>{150} << false << 0 << L{"150%"};
    // With shrink only, 150% is capped to 100%, and 100% writes nothing, as the "percent 100" row
    // also shows.
    QTest::newRow("percent, shrink only caps at 100") << "percent" << QList<int>{150} << true << 0 << L{};
    QTest::newRow("percent below 100, shrink only") << "percent" << QList<int>{40} << true << 0 << L{"40%"};
    QTest::newRow("percent 100") << "percent" << QList<int>{100} << false << 0 << L{};
    // A page rendered at four times its size: the modes mean its own size.
    QTest::newRow("page width") << "width" << QList<int>{300} << false << 25 << L{"300x"};
    QTest::newRow("page width, shrink only") << "width" << QList<int>{300} << true << 25 << L{"25%", "300x>"};
    QTest::newRow("page fit, shrink only")
        << "fit" << QList<int>{300, 200} << true << 25 << L{"25%", "300x200>"};
    // A percentage is taken of the page's own size: 50% of a 25% render gives 12.5%.
    QTest::newRow("page percent") << "percent" << QList<int>{50} << false << 25 << L{"12.5%"};
    // Shrink only caps 300% to 100%, which at scale 25 leaves 25%.
    QTest::newRow("page percent, shrink only") << "percent" << QList<int>{300} << true << 25 << L{"25%"};
}

void TestArguments::resizeGeometry()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, values);
    QFETCH(bool, shrinkOnly);
    QFETCH(int, scale);
    QFETCH(QStringList, geometries);
    // ResizeGeometries is checked on its own first; ImageArguments must then write the same
    // geometries, each as its own -resize, after -auto-orient.
    QCOMPARE(ResizeGeometries(resizing(mode, values, shrinkOnly), scale), geometries);

    // The image tool is told them in order, after the turn.
    TImageFacts facts;
    facts.InputType = QStringLiteral("BMP");
    facts.InputName = QStringLiteral("in.bmp");
    facts.OutputName = QStringLiteral("out.png");
    facts.ScalePercent = scale;
    ConversionOptions options = resizing(mode, values, shrinkOnly);
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    QString expected = QStringLiteral("in.bmp[0] -auto-orient");
    for (const QString &geometry : geometries)
        expected += QStringLiteral(" -resize ") + geometry;
    QCOMPARE(JoinArguments(ImageArguments(options, facts).ImageTool), expected + QStringLiteral(" out.png"));
}

void TestArguments::drawingWidth_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<bool>("shrinkOnly");
    QTest::addColumn<double>("natural"); // the drawing's own width
    QTest::addColumn<int>("width");      // 0: its own size

    // DrawingWidth gives the pixel width to render a drawing whose own width is natural.
    QTest::newRow("width") << "width" << QList<int>{300} << false << 100.0 << 300;
    // Shrink only with a target wider than the drawing (300 over 100) gives 0; a 1000-wide drawing
    // is brought down to 300.
    QTest::newRow("width, shrink only, larger") << "width" << QList<int>{300} << true << 100.0 << 0;
    QTest::newRow("width, shrink only, smaller") << "width" << QList<int>{300} << true << 1000.0 << 300;
    QTest::newRow("long edge") << "longedge" << QList<int>{400} << false << 100.0 << 400;
    // A 200x500 fit box yields its larger side, 500, as the width here.
    QTest::newRow("fit: the larger side") << "fit" << QList<int>{200, 500} << false << 100.0 << 500;
    QTest::newRow("percent") << "percent" << QList<int>{250} << false << 100.0 << 250;
    QTest::newRow("percent, shrink only") << "percent" << QList<int>{250} << true << 100.0 << 0;
    // A percentage is of the natural width: 50% of 100 is 50. A percentage above 100 with shrink
    // only gives 0, as the previous row shows.
    QTest::newRow("percent below 100, shrink only") << "percent" << QList<int>{50} << true << 100.0 << 50;
    // 1% of 10 is 0.1, yet the expected width is 1.
    QTest::newRow("percent of a tiny drawing") << "percent" << QList<int>{1} << false << 10.0 << 1;
    // An odd width comes out as the image tool makes a picture's: to the
    // nearest pixel, a half up.
    QTest::newRow("half of an odd width") << "percent" << QList<int>{50} << false << 101.0 << 51;
    QTest::newRow("a third of an odd width") << "percent" << QList<int>{33} << false << 101.0 << 33;
    QTest::newRow("an odd width enlarged") << "percent" << QList<int>{150} << false << 101.0 << 152;
    QTest::newRow("an odd width, shrink only") << "percent" << QList<int>{67} << true << 101.0 << 68;
}

void TestArguments::drawingWidth()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, values);
    QFETCH(bool, shrinkOnly);
    QFETCH(double, natural);
    QFETCH(int, width);
    const ConversionOptions options = resizing(mode, values, shrinkOnly);
    QCOMPARE(DrawingWidth(options, natural), width);
    // SvgNaturalWidth reads the first field of the measure text; every natural width in these rows
    // prints exactly through arg, so it must come back equal.
    QCOMPARE(SvgNaturalWidth(QStringLiteral("%1 72 PixelsPerInch\n").arg(natural)), natural);
}

void TestArguments::svgDensity_data()
{
    QTest::addColumn<QString>("measured"); // "%w %x %U" of the drawing
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("density");

    // The expected densities fit a round-up of dpi × width ÷ drawing width: 72 × 300 ÷ 100 = 216.
    QTest::newRow("pixels per inch") << "100 72 PixelsPerInch\n" << 300 << 216.0;
    // 37.8 per centimetre is 96.012 dpi, and 96.012 × 300 ÷ 64 = 450.06, rounded up to 451.
    QTest::newRow("pixels per centimetre") << "64 37.8 PixelsPerCentimeter" << 300 << 451.0;
    // 72 × 301 ÷ 300 = 72.24, rounded up to 73.
    QTest::newRow("rounded up") << "300 72 PixelsPerInch" << 301 << 73.0;
    // An undefined density counts as 72.
    QTest::newRow("no density: 72") << "100 0 Undefined" << 300 << 216.0;
    // 96 × 1 ÷ 4000 = 0.024, raised to the minimum of 1.
    QTest::newRow("at least 1") << "4000 96 PixelsPerInch" << 1 << 1.0;
    // A zero width or empty text gives 0.0.
    QTest::newRow("no width") << "0 72 PixelsPerInch" << 300 << 0.0;
    QTest::newRow("nothing printed") << "" << 300 << 0.0;
}

void TestArguments::svgDensity()
{
    QFETCH(QString, measured);
    QFETCH(int, width);
    QFETCH(double, density);
    QCOMPARE(SvgDensity(measured, width), density);
}

void TestArguments::optionsProblem_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width"); // 0 and below with useWidth
    QTest::addColumn<bool>("useWidth");
    QTest::addColumn<int>("toolLimit"); // the image tool's widest picture
    QTest::addColumn<QString>("problem");

    // ReasonText gives the problem in English; an empty string means the options are accepted.
    QTest::newRow("fine") << "PNG" << 16000 << true << 16000 << "";
    QTest::newRow("width off") << "PNG" << 0 << false << 16000 << "";
    // A width of 0 is refused only when UseWidth is on.
    QTest::newRow("zero") << "PNG" << 0 << true << 16000 << "the chosen size is not valid";
    // WEBP's own limit of 16383 is reported rather than the tool's 16000.
    QTest::newRow("above WEBP") << "WEBP" << 16384 << true << 16000
                                << "the chosen size of 16384 pixels is above the WEBP limit of 16383 pixels";
    QTest::newRow("lower-case webp keeps its limit")
        << "webp" << 16384 << true << 16000
        << "the chosen size of 16384 pixels is above the WEBP limit of 16383 pixels";
    // PNG has no limit of its own in these rows, so the tool's limit applies.
    QTest::newRow("above the tool")
        << "PNG" << 16001 << true << 16000
        << "the chosen size of 16001 pixels is above the image tool's limit of 16000 pixels";
    // An image tool that takes wider pictures than the formats do.
    QTest::newRow("WEBP at its limit") << "WEBP" << 16383 << true << 100000 << "";
    QTest::newRow("JPG at its limit") << "JPG" << 65500 << true << 100000 << "";
    QTest::newRow("above JPG") << "JPG" << 65501 << true << 100000
                               << "the chosen size of 65501 pixels is above the JPG limit of 65500 pixels";
    // The JPG limit of 65500 is reported even though the tool's 16000 is also exceeded.
    QTest::newRow("above JPG, before the tool's limit")
        << "JPG" << 65501 << true << 16000
        << "the chosen size of 65501 pixels is above the JPG limit of 65500 pixels";
    // PNG passes at 65501 when the tool allows 100000.
    QTest::newRow("PNG wider than JPG") << "PNG" << 65501 << true << 100000 << "";
}

void TestArguments::optionsProblem()
{
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(bool, useWidth);
    QFETCH(int, toolLimit);
    QFETCH(QString, problem);
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.Width = width;
    options.UseWidth = useWidth;
    QCOMPARE(ReasonText(OptionsProblem(options, toolLimit), QStringLiteral("en")), problem);
}

void TestArguments::modeProblem_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QString>("problem");

    QTest::newRow("long edge fine") << "PNG"
                                    << "longedge" << QList<int>{16000} << "";
    QTest::newRow("long edge 0") << "PNG"
                                 << "longedge" << QList<int>{0} << "the chosen size is not valid";
    QTest::newRow("long edge above WEBP")
        << "WEBP"
        << "longedge" << QList<int>{16384} << "the chosen size of 16384 pixels is above the WEBP limit of 16383 pixels";
    // Both sides of a fit box are checked; a height of 16001 fails though the width is 10.
    QTest::newRow("box height above the tool")
        << "PNG"
        << "fit" << QList<int>{10, 16001} << "the chosen size of 16001 pixels is above the image tool's limit of 16000 pixels";
    QTest::newRow("box with a zero side")
        << "PNG"
        << "fit" << QList<int>{0, 300} << "the chosen size is not valid";
    // A percentage is not held against the pixel limits: 1000% passes on WEBP.
    QTest::newRow("percent fine") << "WEBP"
                                  << "percent" << QList<int>{1000} << "";
    QTest::newRow("percent 0") << "PNG"
                               << "percent" << QList<int>{0} << "the chosen size is not valid";
}

void TestArguments::modeProblem()
{
    QFETCH(QString, format);
    QFETCH(QString, mode);
    QFETCH(QList<int>, values);
    QFETCH(QString, problem);
    // Every row goes through the same helper with shrink only off, against a tool limit fixed at
    // 16000.
    ConversionOptions options = resizing(mode, values, false);
    options.SaveFormat = &OutputFormat(format);
    QCOMPARE(ReasonText(OptionsProblem(options, 16000), QStringLiteral("en")), problem);
}

void TestArguments::interpreterArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // The shared prefix runs the interpreter in its safe, batch and quiet modes and permits
    // reading only the named input; the rows build it around in1.pdf.
    const QString safe =
        QStringLiteral("-dSAFER -dNOPAUSE -dBATCH -dNOPROMPT -dQUIET --permit-file-read=in1.pdf ");
    // An Illustrator file is rendered at 96 dpi through the alpha-keeping PNG device, with its own
    // name in the prefix.
    QTest::newRow("Illustrator render")
        << AiRenderArguments(QStringLiteral("in1.ai"), QStringLiteral("render2.png"))
        << "-dSAFER -dNOPAUSE -dBATCH -dNOPROMPT -dQUIET --permit-file-read=in1.ai -sDEVICE=pngalpha -r96 "
           "-sOutputFile=render2.png in1.ai";
    // -dNODISPLAY comes ahead of the prefix and -dPDFINFO just before the file.
    QTest::newRow("PDF summary") << PdfInfoArguments(QStringLiteral("in1.pdf"))
                                 << "-dNODISPLAY " + safe + "-dPDFINFO in1.pdf";
    // Rendered at four times the output resolution and reduced by the
    // interpreter: only the reduced page is written, as an uncompressed TIFF
    // where the interpreter has the device.
    const TPageDevice tiff = PdfPageDevice({QStringLiteral("png16m"), QStringLiteral("tiffscaled24")});
    const TPageDevice png = PdfPageDevice({QStringLiteral("png16m"), QStringLiteral("jpeg")});
    // TPageRange{9, 16, 96, 4} gives pages 9 to 16, rendered at 384 = 96 × 4 and reduced by 4.
    // JoinArguments quotes the font path, which has a space, as a whole. "%03d" numbers each page
    // file after the prefix.
    QTest::newRow("PDF batch reduced whole")
        << PdfRenderArguments(QStringLiteral("in1.pdf"), QStringLiteral("/fonts dir"),
                              TPageRange{9, 16, 96, 4}, QStringLiteral("page3-"), tiff)
        << safe + "\"-sFONTPATH=/fonts dir\" -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sDEVICE=tiffscaled24 "
                  "-dMaxStripSize=0 -r384 -dDownScaleFactor=4 -dFirstPage=9 -dLastPage=16 "
                  "-sOutputFile=page3-%03d.tif in1.pdf";
    // Here a third field of 24 gives -r96 and the factor is 2; in both rows -r is four times the
    // third field.
    QTest::newRow("PDF batch halved for a width, without TIFF devices")
        << PdfRenderArguments(QStringLiteral("in1.pdf"), QStringLiteral("/f"), TPageRange{1, 1, 24, 2},
                              QStringLiteral("page2-"), png)
        << safe + "-sFONTPATH=/f -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sDEVICE=png16m "
                  "-r96 -dDownScaleFactor=2 -dFirstPage=1 -dLastPage=1 -sOutputFile=page2-%03d.png in1.pdf";
    // The measure prints the width, x density and unit for the first picture, ending in a literal
    // "\n" for the image tool to expand.
    QTest::newRow("drawing size") << SvgMeasureArguments(QStringLiteral("in1.svg"))
                                  << "-background none in1.svg[0] -format \"%w %x %U\\n\" info:";
    QTest::newRow("resource limits") << ResourceListArguments() << "-list resource";
}

void TestArguments::interpreterArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(JoinArguments(arguments), expected);
}

void TestArguments::resourceList_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");

    // ParseResourceList reads the Width and Height lines and skips the others; a K suffix
    // multiplies by 1000.
    QTest::newRow("Debian's policy") << "Resource limits:\n  Width: 16KP\n  Height: 16KP\n  Area: 128MP\n"
                                     << qint64(16000) << qint64(16000);
    // An M suffix multiplies by 1000000, fractions included: 1.5MP gives 1500000; a bare P gives
    // 300.
    QTest::newRow("units and fractions") << "  Width: 1.5MP\n  Height: 300P\n"
                                         << qint64(1500000) << qint64(300);
    // "unlimited" keeps the default of 16000, as does a missing line.
    QTest::newRow("unlimited keeps the default") << "  Width: unlimited\n  Height: 2KP\n"
                                                 << qint64(16000) << qint64(2000);
    QTest::newRow("nothing printed") << "" << qint64(16000) << qint64(16000);
}

void TestArguments::resourceList()
{
    QFETCH(QString, printed);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    const TPixelLimits limits = ParseResourceList(printed);
    QCOMPARE(limits.Width, width);
    QCOMPARE(limits.Height, height);
}

void TestArguments::pictureArguments_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("frame"); // the page asked for; -1: all the output holds
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("imageTool");

    // clang-format off
    QTest::newRow("TIFF pages kept together in TIFF") << "TIFF" << "TIFF" << -1 << false << "" << true
        << "in1.png -auto-orient out2.tiff";
    // A requested page is picked by its index in brackets: 2 gives [2].
    QTest::newRow("TIFF page 3 to PNG") << "TIFF" << "PNG" << 2 << false << "" << true
        << "in1.png[2] -auto-orient out2.png";
    // A TIFF page made into a GIF is read as a single picture, so it gets the GIF transparency
    // steps that GIF to GIF does not.
    QTest::newRow("TIFF page 2 to GIF: a page is no frame") << "TIFF" << "GIF" << 1 << false << "" << true
        << "in1.png[1] -auto-orient -channel RGB -negate +channel -alpha associate -alpha on -channel RGB -negate -channel A -threshold 0 +channel out2.gif";
    QTest::newRow("lower-case tiff keeps every page") << "TIFF" << "tiff" << -1 << false << "" << true
        << "in1.png -auto-orient out2.tiff";
    // With frame -1 a GIF source to TIFF reads only [0], and it gets quality because its source is
    // a GIF.
    QTest::newRow("GIF frames to TIFF: the first") << "GIF" << "TIFF" << -1 << false << "" << true
        << "in1.png[0] -auto-orient -quality 80 out2.tiff";
    QTest::newRow("WEBP frames to WEBP") << "WEBP" << "WEBP" << -1 << false << "" << true
        << "in1.png -auto-orient out2.webp";
    // A profile is applied right after orientation and before quality.
    QTest::newRow("profiled picture to PNG") << "JPG" << "PNG" << -1 << false << "/p.icc" << true
        << "in1.png[0] -auto-orient -profile /p.icc -quality 80 out2.png";
    // A CMYK source without a profile is converted with -colorspace sRGB.
    QTest::newRow("CMYK without a profile to WEBP") << "JPG" << "WEBP" << -1 << true << "" << true
        << "in1.png[0] -auto-orient -colorspace sRGB -quality 80 out2.webp";
    // With both, the profile comes first, then the colour space, then the strip.
    QTest::newRow("CMYK profile used before the strip") << "JPG" << "TIFF" << -1 << true << "/p.icc" << false
        << "in1.png[0] -auto-orient -profile /p.icc -colorspace sRGB -strip -quality 80 out2.tiff";
    // The lower-case "jpeg" name also takes the JPG route and ends in a PPM.
    QTest::newRow("transparency over white in jpeg") << "PNG" << "jpeg" << -1 << false << "" << true
        << "in1.png[0] -auto-orient -background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-";
    // A drawing's "-background none" stays before the input, while the JPG flattening onto white
    // comes after orientation.
    QTest::newRow("a drawing over white in JPG") << "SVG" << "JPG" << -1 << false << "" << true
        << "-background none in1.png[0] -auto-orient -background white -alpha remove -strip -type TrueColor -colorspace sRGB PPM:-";
    QTest::newRow("GIF keeps its transparency, half over white") << "PNG" << "GIF" << -1 << false << "" << true
        << "in1.png[0] -auto-orient -channel RGB -negate +channel -alpha associate -alpha on -channel RGB -negate "
           "-channel A -threshold 0 +channel out2.gif";
    QTest::newRow("GIF to GIF: frames and transparency as they are") << "GIF" << "GIF" << -1 << false << "" << true
        << "in1.png -auto-orient -quality 80 out2.gif";
    // A PSD source to WEBP reads only the first picture, [0].
    QTest::newRow("PSD layers to WEBP: the composite") << "PSD" << "WEBP" << -1 << false << "" << true
        << "in1.png[0] -auto-orient out2.webp";
    QTest::newRow("icon's third size to TIFF") << "ICO" << "TIFF" << 2 << false << "" << true
        << "in1.png[2] -auto-orient out2.tiff";
    // clang-format on
}

// Which pictures of a source are read, and what is done to colours and
// transparency, for what the inspection found.
void TestArguments::pictureArguments()
{
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(int, frame);
    QFETCH(bool, cmyk);
    QFETCH(QString, profile);
    QFETCH(bool, keep);
    QFETCH(QString, imageTool);

    ConversionOptions options;
    options.SaveFormat = &OutputFormat(format);
    options.Quality = 80;
    options.KeepMetadata = keep;
    TImageFacts facts;
    facts.InputType = type;
    facts.InputName = QStringLiteral("in1.png");
    facts.OutputName = QStringLiteral("out2.") + ScratchOutputExtension(OutputFormat(format));
    // Pages follows TypeHoldsPages for the row's source type rather than being set per row.
    facts.Pages = TypeHoldsPages(type);
    facts.Frame = frame;
    facts.Cmyk = cmyk;
    facts.Profile = profile;
    QCOMPARE(JoinArguments(ImageArguments(options, facts).ImageTool), imageTool);
}

void TestArguments::inspection_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<bool>("profiled");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("largest");

    // Each printed line is one picture: count, depth, WxH, colour space, then a comma list of
    // profiles. Five lines give a count of 5.
    QTest::newRow("five pages") << "5 8 40x30 sRGB \n5 8 40x30 sRGB \n5 8 40x30 sRGB \n5 8 40x30 Gray \n"
                                   "5 8 40x30 Gray \n"
                                << 5 << false << false << 8 << 0;
    // The CMYK colour space sets Cmyk, and an "icc" entry sets Profiled.
    QTest::newRow("CMYK with a profile") << "1 8 40x30 CMYK icc\n" << 1 << true << true << 8 << 0;
    // "icc" is found among other entries of the comma list.
    QTest::newRow("profiles among others") << "1 16 40x30 sRGB exif,icc,xmp\n"
                                           << 1 << false << true << 16 << 0;
    QTest::newRow("EXIF is no colour profile") << "1 8 40x30 sRGB exif\n" << 1 << false << false << 8 << 0;
    // A tool warning printed before the picture lines is skipped.
    QTest::newRow("warning first") << "convert: unknown image property \"%[profiles]\" @ "
                                      "warning/property.c/InterpretImageProperties/4063.\n3 8 4x3 sRGB \n"
                                   << 3 << false << false << 8 << 0;
    // Lines ending in "\r\n" parse like plain "\n" lines.
    QTest::newRow("Windows line ends") << "2 8 4x3 Gray icc\r\n2 8 4x3 Gray icc\r\n"
                                       << 2 << false << true << 8 << 0;
    // Empty text or an error alone gives a count of 1 and a depth of 0.
    QTest::newRow("nothing printed") << "" << 1 << false << false << 0 << 0;
    QTest::newRow("an error only") << "convert: improper image header `in1.tif'\n" << 1 << false << false << 0
                                   << 0;
    // An icon's sizes in any order: the largest is the one with the most
    // pixels, the first of equals; a wide one is not the tallest.
    QTest::newRow("icon, largest in the middle") << "3 8 16x16 sRGB \n3 8 48x48 sRGB \n3 8 32x32 sRGB \n"
                                                 << 3 << false << false << 8 << 1;
    // Two 32x32 sizes tie; the first of them, index 1, is taken.
    QTest::newRow("icon, equals") << "3 8 16x16 sRGB \n3 8 32x32 sRGB \n3 8 32x32 sRGB \n"
                                  << 3 << false << false << 8 << 1;
    // 10x40 is 400 pixels against 900 for 30x30, so index 1 wins though the first size is taller.
    QTest::newRow("area, not height") << "2 8 10x40 sRGB \n2 8 30x30 sRGB \n" << 2 << false << false << 8 << 1;
    // The depth is the deepest picture, 32; equal sizes leave the largest at 0.
    QTest::newRow("deepest picture") << "2 8 4x3 sRGB \n2 32 4x3 sRGB \n" << 2 << false << false << 32 << 0;
}

void TestArguments::inspection()
{
    QFETCH(QString, printed);
    QFETCH(int, count);
    QFETCH(bool, cmyk);
    QFETCH(bool, profiled);
    QFETCH(int, depth);
    QFETCH(int, largest);
    // The format string is a single argument holding spaces; joining with a space only flattens it
    // for the comparison.
    QCOMPARE(InspectArguments(QStringLiteral("in1.tif")).join(QLatin1Char(' ')),
             QStringLiteral("-ping in1.tif -format %n %z %wx%h %[colorspace] %[profiles]\\n info:"));
    const TPictureFacts facts = ParseInspection(printed);
    QCOMPARE(facts.Count, count);
    QCOMPARE(facts.Cmyk, cmyk);
    QCOMPARE(facts.Profiled, profiled);
    QCOMPARE(facts.Depth, depth);
    QCOMPARE(facts.Largest, largest);
}

void TestArguments::svgReferences_data()
{
    QTest::addColumn<QString>("body"); // inside <svg>, or a whole file when it does not start with '<'
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("problem"); // the start of the reason; empty: drawn

    // A refusal starts with this text, followed by the quoted name and its reason; rows compare
    // only a prefix.
    const QString refused = QStringLiteral("the drawing refers to ");
    // clang-format off
    QTest::newRow("beside") << "<image xlink:href=\"photo.png\"/>" << "photo.png" << "";
    // Both the xlink:href and the plain href forms are found, and the repeated name is listed
    // once.
    QTest::newRow("below, listed once") << "<image xlink:href=\"sub/p.png\"/><image href=\"sub/p.png\"/>"
        << "sub/p.png" << "";
    // Fragment references, url(#...) and data: URIs are neither listed nor refused.
    QTest::newRow("internal and embedded") << "<use xlink:href=\"#a\"/><rect fill=\"url(#g)\"/>"
        "<image xlink:href=\"data:image/png;base64,iVBO\"/>" << "" << "";
    QTest::newRow("absolute") << "<image xlink:href=\"/home/u/secret.png\"/>" << ""
        << refused + "\"/home/u/secret.png\": an absolute path";
    QTest::newRow("climbing out") << "<image xlink:href=\"../secret.png\"/>" << ""
        << refused + "\"../secret.png\": a name that climbs out";
    // Climbing out is judged on the whole path: "sub/../../" ends above the drawing's folder.
    QTest::newRow("climbing out from below") << "<image xlink:href=\"sub/../../secret.png\"/>" << ""
        << refused + "\"sub/../../secret.png\": a name that climbs out";
    QTest::newRow("file scheme") << "<image xlink:href=\"file:///etc/secret.png\"/>" << ""
        << refused + "\"file:///etc/secret.png\": only names beside";
    QTest::newRow("web scheme") << "<image xlink:href=\"https://example.com/a.png\"/>" << ""
        << refused + "\"https://example.com/a.png\": only names beside";
    // A drive letter counts as an absolute path.
    QTest::newRow("drive letter") << "<image xlink:href=\"C:/secret.png\"/>" << ""
        << refused + "\"C:/secret.png\": an absolute path is not read";
    QTest::newRow("backslash") << "<image xlink:href=\"..\\secret.png\"/>" << ""
        << refused + "\"..\\secret.png\": a name with '\\'";
    // Brackets are refused: the image tool reads them as a picture index, as in "in1.png[0]".
    QTest::newRow("tool pattern") << "<image xlink:href=\"photo[1].png\"/>" << ""
        << refused + "\"photo[1].png\": a name with [";
    // A refusal leaves the names empty: photo.png is not listed despite coming first.
    QTest::newRow("after a good one") << "<image xlink:href=\"photo.png\"/><image xlink:href=\"/s.png\"/>"
        << "" << refused + "\"/s.png\"";
    // url() references are checked in style attributes and style sheets as well.
    QTest::newRow("url in a style attribute") << "<rect style=\"fill:url('/s.png')\"/>" << ""
        << refused + "\"/s.png\"";
    QTest::newRow("url in a style sheet") << "<style>rect { fill: url(../s.png) }</style>" << ""
        << refused + "\"../s.png\"";
    // Any @import in a style sheet is refused, whatever it names.
    QTest::newRow("imported style sheet") << "<style>@import 'a.css';</style>" << ""
        << "the drawing imports a style sheet";
    QTest::newRow("undeclared prefix still read") << "<image xl:href=\"/s.png\"/>" << ""
        << refused + "\"/s.png\"";
    // An entity declared with SYSTEM is refused, and the message names the entity.
    QTest::newRow("outside entity")
        << "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY e SYSTEM \"/etc/passwd\">]><svg>&e;</svg>"
        << "" << "the drawing declares an outside entity \"e\"";
    // A document type read from a file is refused.
    QTest::newRow("document type from a file")
        << "<?xml version=\"1.0\"?><!DOCTYPE svg SYSTEM \"/etc/svg.dtd\"><svg/>" << ""
        << "the drawing's document type refers to \"/etc/svg.dtd\"";
    // The public SVG 1.1 document type is accepted, and the drawing's pictures are still listed.
    QTest::newRow("the usual document type")
        << "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
           "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\"><svg><image xlink:href=\"a.png\"/></svg>"
        << "a.png" << "";
    // Markup that breaks after a valid start cannot be read at all.
    QTest::newRow("broken after a start") << "<svg><image xlink:href=\"a.png\"></svg>" << ""
        << "the drawing could not be read";
    // Text that does not begin with '<' is passed unchanged and yields no problem and no names.
    QTest::newRow("no XML at all") << "\x89PNG\r\n" << "" << "";
    // clang-format on
}

// The pictures a drawing may read, and why one is refused.
void TestArguments::svgReferences()
{
    QFETCH(QString, body);
    QFETCH(QString, names);
    QFETCH(QString, problem);
    // Bodies that start with '<' but not with "<?" or "<svg" are wrapped in an svg root declaring
    // both namespaces; whole documents and non-XML bytes go in unchanged.
    const QString svg = body.startsWith(QLatin1Char('<')) && !body.startsWith(QLatin1String("<?")) &&
                                !body.startsWith(QLatin1String("<svg"))
                            ? QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\">%1</svg>")
                                  .arg(body)
                            : body;
    const TSvgReferences found = SvgReferences(svg.toUtf8());
    // On failure the found problem text is printed as the message.
    QVERIFY2(problem.isEmpty() ? found.Problem.isEmpty() : found.Problem.startsWith(problem),
             qPrintable(found.Problem));
    QCOMPARE(found.Names.join(QLatin1Char(' ')), names);
}

// QTEST_APPLESS_MAIN creates no application object, so these tests run without one.
QTEST_APPLESS_MAIN(TestArguments)
#include "tst_arguments.moc"
