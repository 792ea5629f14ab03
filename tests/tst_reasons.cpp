// Reasons for people: the tools' messages (captured from ImageMagick 6,
// cjpeg and Ghostscript run on truncated, empty, unreadable and oversized
// files) sorted into kinds, a failure made exact by the source file, and
// each kind in plain words in English and French.

#include "reasons.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Registering both types lets QTest::addColumn and QFETCH carry them in data tables; without these
// declarations the TReasonKind and TReason columns below would not compile.
Q_DECLARE_METATYPE(TReasonKind)
Q_DECLARE_METATYPE(TReason)

class TestReasons : public QObject
{
    Q_OBJECT

  private slots:
    // QTest feeds each row of a *_data table to the slot of the same name without the suffix;
    // sourceFile has no table and runs once.
    void toolText_data();
    void toolText();
    void profileRefused_data();
    void profileRefused();
    void sourceFile();
    void words_data();
    void words();
    void sizes_data();
    void sizes();
};

// The rows are tool output and the kind it must map to. The line "no images defined `BMP3:-'"
// recurs under Damaged, NotAnImage, NoPermission and TooLarge, so the line beside it must decide
// the kind. When it stands alone, as in the truncated PNG row, the kind is Damaged.
void TestReasons::toolText_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<TReasonKind>("kind");

    // Turns each UTF-8 literal into a QString so a row takes one call; the row names must stay
    // unique within the table.
    const auto row = [](const char *name, const char *printed, TReasonKind kind) {
        QTest::newRow(name) << QString::fromUtf8(printed) << kind;
    };
    using K = TReasonKind;
    row("truncated GIF",
        "convert: insufficient image data in file `in1.gif' @ error/gif.c/ReadGIFImage/1069.\n"
        "convert: no images defined `BMP3:-' @ error/convert.c/ConvertImageCommand/3234.\n",
        K::Damaged);
    row("truncated JPEG",
        "convert: Premature end of JPEG file `in2.jpg' @ warning/jpeg.c/JPEGWarningHandler/389.\n"
        "convert: Corrupt JPEG data: premature end of data segment `in2.jpg' @ "
        "warning/jpeg.c/JPEGWarningHandler/389.\n",
        K::Damaged);
    // Although the tool reports no pixels and a failed memory allocation, the expected kind is
    // still Damaged, so the JPEG structure errors must outweigh the allocation message.
    row("JPEG cut inside its headers reads as 0x0, then fails to allocate",
        "convert: Premature end of JPEG file `in1.jpg' @ warning/jpeg.c/JPEGWarningHandler/389.\n"
        "convert: Invalid JPEG file structure: missing SOS marker `in1.jpg' @ "
        "error/jpeg.c/JPEGErrorHandler/338.\n"
        "convert: no pixels defined in cache `out2.png' @ error/cache.c/OpenPixelCache/4034.\n"
        "convert: memory allocation failed `out2.png' @ error/png.c/WriteOnePNGImage/9160.\n",
        K::Damaged);
    // Compare with "empty PNG" below: the same trailing line goes to NotAnImage once an "improper
    // image header" line comes before it.
    row("truncated PNG says only that nothing was read",
        "convert: no images defined `BMP3:-' @ error/convert.c/ConvertImageCommand/3234.\n", K::Damaged);
    row("truncated TIFF",
        "convert: in8.tif: Can not read TIFF directory count. `TIFFFetchDirectory' @ "
        "error/tiff.c/TIFFErrors/603.\n"
        "convert: Failed to read directory at offset 9668. `TIFFReadDirectory' @ "
        "error/tiff.c/TIFFErrors/603.\n",
        K::Damaged);
    // Ghostscript's text has no "convert:" prefix and is split over an indented second line, so
    // matching cannot depend on the ImageMagick line shape.
    row("broken PDF", "   **** Error: Couldn't initialise file.\n               Output may be incorrect.\n",
        K::Damaged);
    row("empty PNG",
        "convert: improper image header `in3.png' @ error/png.c/ReadPNGImage/4115.\n"
        "convert: no images defined `BMP3:-' @ error/convert.c/ConvertImageCommand/3234.\n",
        K::NotAnImage);
    row("text named bmp", "convert: improper image header `in9.bmp' @ error/bmp.c/ReadBMPImage/637.\n",
        K::NotAnImage);
    // cjpeg prints bare sentences with no program name or file name.
    row("cjpeg on a text", "Unrecognized input file format --- perhaps you need -targa\n", K::NotAnImage);
    row("cjpeg on a cut BMP", "Invalid BMP file: bad header length\n", K::NotAnImage);
    // Both this row and the next begin "unable to open image"; the kind comes from the system
    // message after it. Here "Invalid argument" counts as NoPermission, and the "gone" row's "No
    // such file or directory" counts as NotFound.
    row("unreadable file",
        "convert: unable to open image `/tmp/in5.png': Invalid argument @ error/blob.c/OpenBlob/3014.\n"
        "convert: no images defined `BMP3:-' @ error/convert.c/ConvertImageCommand/3234.\n",
        K::NoPermission);
    row("permission denied",
        "convert: unable to open image `in5.png': Permission denied @ error/blob.c/OpenBlob/3014.\n",
        K::NoPermission);
    row("gone",
        "convert: unable to open image `in1.png': No such file or directory @ error/blob.c/OpenBlob/3014.\n",
        K::NotFound);
    row("over the pixel limit",
        "convert: width or height exceeds limit `in1.png' @ error/cache.c/OpenPixelCache/4039.\n"
        "convert: no images defined `BMP3:-' @ error/convert.c/ConvertImageCommand/3234.\n",
        K::TooLarge);
    // The Windows build's image tool prints its messages' tags.
    row("tag: text named png",
        "magick.exe: ImproperImageHeader `in1.png' @ error/png.c/ReadPNGImage/4110.\r\n", K::NotAnImage);
    // The Windows rows give the CamelCase tag in place of the prose and end in "\r\n", so the
    // classifier must know both spellings and tolerate carriage returns.
    row("tag: cut png",
        "magick.exe: InsufficientImageDataInFile `in1.png' @ error/png.c/ReadPNGImage/4110.\r\n", K::Damaged);
    // A write failure names the output file, and "No space left on device" alone decides NoSpace.
    row("disk full", "convert: unable to write `out1.png': No space left on device\n", K::NoSpace);
    // Unknown text and empty output both fall back to Other, never to None.
    row("nothing known", "something else entirely\n", K::Other);
    row("nothing printed", "", K::Other);
}

void TestReasons::toolText()
{
    QFETCH(QString, printed);
    QFETCH(TReasonKind, kind);
    QCOMPARE(ClassifyToolText(printed), kind);
}

// Three spellings count as a refused profile: the prose "unable to create color transform", the
// tag ColorspaceColorProfileMismatch and the tag UnableToCreateColorTransform. Damaged-pixel
// warnings, cjpeg's messages and empty output do not.
void TestReasons::profileRefused_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<bool>("refused");

    QTest::newRow("profile cut short")
        << "convert: unable to transform colorspace `in1.jpg' @ warning/profile.c/LCMSExceptionHandler/536.\n"
           "convert: unable to create color transform `icc' @ error/profile.c/ProfileImage/1119.\n"
        << true;
    QTest::newRow("profile of noise")
        << "convert: ColorspaceColorProfileMismatch `icc' @ error/profile.c/ProfileImage/988.\n" << true;
    QTest::newRow("tag: no transform")
        << "magick.exe: UnableToCreateColorTransform `icc' @ error/profile.c/ProfileImage/1119.\r\n" << true;
    QTest::newRow("damaged pixels")
        << "convert: Corrupt JPEG data: premature end of data segment `in2.jpg' @ "
           "warning/jpeg.c/JPEGWarningHandler/389.\n"
        << false;
    // This cjpeg message says "out of range" but is no profile message, so a broad match on error
    // words would fail this row.
    QTest::newRow("encoder") << "Numeric value out of range in PPM file\n" << false;
    QTest::newRow("nothing printed") << "" << false;
}

// The image tool's words for a colour profile it cannot use, and no others.
void TestReasons::profileRefused()
{
    QFETCH(QString, printed);
    QFETCH(bool, refused);
    // ToolRefusedProfile answers yes or no on its own, apart from the kind that ClassifyToolText
    // gives the same text.
    QCOMPARE(ToolRefusedProfile(printed), refused);
}

// The source itself tells what the tool's words leave open: a file that
// cannot be opened, or a header that promises more pixels than the limit.
void TestReasons::sourceFile()
{
    QTemporaryDir dir;
    const QString noImage = QStringLiteral("convert: no images defined `BMP3:-'\n");
    const QString big = dir.filePath(QStringLiteral("big.png"));
    // The 300×20 picture has 6000 pixels. Its width of 300 is over the 200 limit in the first
    // call, so the header alone makes the reason TooLarge.
    QVERIFY(QImage(300, 20, QImage::Format_RGB32).save(big));
    // The starting reason is what the tool's words gave; CheckAgainstSource may replace it after
    // reading the source file.
    const TReason damaged = Reason(TReasonKind::Damaged);
    TReason why = CheckAgainstSource(damaged, big, noImage, 200, 200);
    QCOMPARE(why.Kind, TReasonKind::TooLarge);
    // For a width and height limit, the Limit text is written as width×height, which is 200×200
    // here.
    QCOMPARE(ReasonText(why, QStringLiteral("en")),
             QStringLiteral("the picture is too large (limit 200\u00D7200 pixels)"));
    // Within the width and height, but over the area.
    why = CheckAgainstSource(damaged, big, noImage, 1000, 1000, 5000);
    QCOMPARE(why.Kind, TReasonKind::TooLarge);
    QCOMPARE(why.Limit, QStringLiteral("5000"));
    // Within every limit the tool's words stand.
    why = CheckAgainstSource(damaged, big, noImage, 1000, 1000, 10000);
    // 6000 is at most 10000 and both sides fit, so the Damaged reason that was passed in comes
    // back unchanged.
    QCOMPARE(why.Kind, TReasonKind::Damaged);
    // A source that does not exist turns the tool's Damaged into NotFound; there is no header to
    // measure against the zero limits.
    why = CheckAgainstSource(damaged, dir.filePath(QStringLiteral("gone.png")), noImage, 0, 0);
    QCOMPARE(why.Kind, TReasonKind::NotFound);
    // Reasons the engine decided stay as they are, whatever the file.
    for (const TReasonKind kind : {TReasonKind::Cancelled, TReasonKind::TimedOut, TReasonKind::NoSpace,
                                   TReasonKind::NoWritePermission, TReasonKind::ReferenceOutside})
        QCOMPARE(CheckAgainstSource(Reason(kind), big, noImage, 200, 200).Kind, kind);
}

// Each row gives a reason and its exact English and French text, including spacing, punctuation
// and the non-breaking spaces.
void TestReasons::words_data()
{
    QTest::addColumn<TReason>("reason");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("french");

    // Only Kind is set, so Page, Pages, Value, Limit, Detail and Seconds keep the defaults of
    // TReason; rows that need them set them afterwards.
    const auto kind = [](TReasonKind k) {
        TReason r;
        r.Kind = k;
        return r;
    };
    using K = TReasonKind;
    QTest::newRow("damaged") << kind(K::Damaged) << "the file is damaged or truncated"
                             << "le fichier est endommagé ou tronqué";
    QTest::newRow("not an image") << kind(K::NotAnImage) << "the file is not an image"
                                  << "le fichier n'est pas une image";
    QTest::newRow("no permission") << kind(K::NoPermission) << "no permission to read the file"
                                   << "pas le droit de lire le fichier";
    TReason large = kind(K::TooLarge);
    // Limit is free text that goes into both languages as it stands, so the caller chooses its
    // form (W×H here, a plain number elsewhere).
    large.Limit = QStringLiteral("16000\u00D716000");
    QTest::newRow("too large") << large
                               << QStringLiteral("the picture is too large (limit 16000\u00D716000 pixels)")
                               << QStringLiteral("l'image est trop grande (limite 16000\u00D716000 pixels)");
    TReason page = kind(K::PageFailed);
    page.Page = 2;
    page.Pages = 5;
    // PageFailed puts the page numbers first and then the text of PageKind after a colon; the
    // French form has a space before the colon.
    page.PageKind = K::Damaged;
    QTest::newRow("page failed") << page << "page 2 of 5 failed: the file is damaged or truncated"
                                 << "échec de la page 2 sur 5 : le fichier est endommagé ou tronqué";
    TReason late = kind(K::TimedOut);
    late.Seconds = 60;
    QTest::newRow("timed out") << late << "timed out after 60 s"
                               << "délai dépassé après 60 s";
    QTest::newRow("cancelled") << kind(K::Cancelled) << "cancelled"
                               << "annulé";
    QTest::newRow("no space") << kind(K::NoSpace) << "no space left on the disk"
                              << "plus de place sur le disque";
    QTest::newRow("name") << kind(K::NameNotAvailable) << "the output name is not available"
                          << "le nom du fichier de sortie n'est pas disponible";
    QTest::newRow("tool missing") << kind(K::ToolMissing) << "a program it needs is missing or does not start"
                                  << "un programme nécessaire est absent ou ne démarre pas";
    QTest::newRow("not found") << kind(K::NotFound) << "the file was not found"
                               << "fichier introuvable";
    QTest::newRow("bad name") << kind(K::BadName) << "the name is not valid UTF-8; rename it"
                              << "le nom n'est pas en UTF-8 valide ; renommez-le";
    QTest::newRow("folder") << kind(K::FolderUnreadable) << "the folder cannot be read"
                            << "impossible de lire le dossier";
    // Value is the size that was asked for, Detail names the format and Limit is its bound. All
    // three appear in the sentence in both languages.
    TReason format = kind(K::OverFormatLimit);
    format.Value = 20000;
    format.Detail = QStringLiteral("WEBP");
    format.Limit = QStringLiteral("16383");
    QTest::newRow("over the format's limit")
        << format << "the chosen size of 20000 pixels is above the WEBP limit of 16383 pixels"
        << "la taille choisie de 20000 pixels dépasse la limite WEBP de 16383 pixels";
    TReason tool = kind(K::OverToolLimit);
    tool.Value = 17000;
    tool.Limit = QStringLiteral("16000");
    QTest::newRow("over the tool's limit")
        << tool << "the chosen size of 17000 pixels is above the image tool's limit of 16000 pixels"
        << "la taille choisie de 17000 pixels dépasse la limite de l'outil d'image de 16000 pixels";
    TReason unwritable = kind(K::FormatNotWritable);
    unwritable.Detail = QStringLiteral("AVIF");
    QTest::newRow("format not writable") << unwritable << "the image tool cannot write AVIF"
                                         << "l'outil d'image ne peut pas écrire AVIF";
    TReason reference = kind(K::ReferenceOutside);
    // Detail goes in quoted, with straight quotes in English and spaced guillemets in French.
    reference.Detail = QStringLiteral("/etc/hostname");
    QTest::newRow("reference outside")
        << reference << "the drawing refers to \"/etc/hostname\", which is not a file in its folder"
        << "le dessin fait référence à « /etc/hostname », qui n'est pas un fichier de son dossier";
    TReason nameTemplate = kind(K::BadNameTemplate);
    nameTemplate.Detail = QStringLiteral("{size}");
    QTest::newRow("name template")
        << nameTemplate
        << "the name template's '{size}' is no known field (fields: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})"
        << "« {size} » dans le modèle de nom n'est pas un champ connu (champs : {name} {ext} {n} {w} {h} {date} "
           "{taken} {folder} {page})";
    QTest::newRow("no write permission") << kind(K::NoWritePermission)
                                         << "no permission to write in the output folder"
                                         << "pas le droit d'écrire dans le dossier de sortie";
    QTest::newRow("scratch") << kind(K::ScratchUnavailable) << "the temporary folder cannot be used"
                             << "le dossier temporaire est inutilisable";
    QTest::newRow("bad size") << kind(K::BadSize) << "the chosen size is not valid"
                              << "la taille choisie n'est pas valide";
    // FirstOfFrames reuses Pages as the number of frames.
    TReason frames = kind(K::FirstOfFrames);
    frames.Pages = 20;
    QTest::newRow("first frame") << frames << "first of 20 frames" << "première de 20 images";
    QTest::newRow("profile ignored") << kind(K::ProfileIgnored)
                                     << "the colour profile is damaged and was ignored: converted as sRGB"
                                     << "le profil de couleur est endommagé et a été ignoré : converti en sRGB";
    QTest::newRow("output exists") << kind(K::OutputExists) << "output exists"
                                   << "le fichier de sortie existe déjà";
    // Value and Limit are byte counts shown through the same size formatting that SizeText tests:
    // 1234567 becomes 1.2 MB (1,2 Mo) and 500000 becomes 500 KB (500 Ko). No field here is set to
    // the quality figure 40.
    TReason over = kind(K::OverTargetSize);
    over.Value = 1234567;
    over.Limit = QStringLiteral("500000");
    QTest::newRow("over the target size")
        << over << "even at quality 40 the output is 1.2\u00A0MB, over the target of 500\u00A0KB"
        << "même en qualité 40 le fichier fait 1,2\u00A0Mo, au-delà de la cible de 500\u00A0Ko";
    QTest::newRow("other") << kind(K::Other) << "the conversion failed"
                           << "la conversion a échoué";
    // None yields an empty string in every language, so a caller can show its text without first
    // checking the kind.
    QTest::newRow("none") << kind(K::None) << ""
                          << "";
}

void TestReasons::words()
{
    QFETCH(TReason, reason);
    QFETCH(QString, english);
    QFETCH(QString, french);
    QCOMPARE(ReasonText(reason, QStringLiteral("en")), english);
    QCOMPARE(ReasonText(reason, QStringLiteral("fr")), french);
    // Every language has its own words; one the table lacks reads English.
    for (const char *language : {"ko", "ja", "zh", "ru", "it"})
        QVERIFY(reason.Kind == TReasonKind::None || ReasonText(reason, QLatin1String(language)) != english);
    QCOMPARE(ReasonText(reason, QStringLiteral("de")), english);
}

// Units are decimal, so 1000 bytes make 1 KB. KB is rounded to a whole number (512499 → 512,
// 999499 → 999), while 999600 would round to 1000 KB and so moves up to 1.0 MB. MB and GB keep one
// decimal (12345678 → 12.3 MB), and a non-breaking space comes before the unit.
void TestReasons::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(999) << "en" << "999\u00A0B";
    QTest::newRow("a KB") << qint64(1000) << "en" << "1\u00A0KB";
    QTest::newRow("KB rounded") << qint64(512499) << "en" << "512\u00A0KB";
    QTest::newRow("just under a MB") << qint64(999499) << "en" << "999\u00A0KB";
    QTest::newRow("rounds up to a MB") << qint64(999600) << "en" << "1.0\u00A0MB";
    QTest::newRow("MB") << qint64(12345678) << "en" << "12.3\u00A0MB";
    // 3100000000 does not fit in a 32-bit int, which is why the column is qint64.
    QTest::newRow("GB") << qint64(3100000000) << "en" << "3.1\u00A0GB";
    // French uses a comma as the decimal mark and its own unit letters, and Russian uses Cyrillic
    // units; each language brings its own unit names.
    QTest::newRow("French") << qint64(12345678) << "fr" << "12,3\u00A0Mo";
    QTest::newRow("Russian") << qint64(2000) << "ru" << "2\u00A0\u041A\u0411";
    QTest::newRow("nothing") << qint64(0) << "en" << "0\u00A0B";
}

// A size in each language's units and decimal mark.
void TestReasons::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, language);
    QFETCH(QString, text);
    QCOMPARE(SizeText(bytes, language), text);
}

// This creates a main that runs every private slot under a QCoreApplication with no GUI; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestReasons)
#include "tst_reasons.moc"
