// The settings value: the keys loaded from the file (with the values loading
// writes straight back), one key saved, and the options of a --convert
// command line, all without a window.

#include "common.h"
#include "platform.h"
#include "presets.h"
#include "settings.h"
#include "testutil.h"

#include <QCommandLineParser>
#include <QTest>

namespace
{

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Line breaks are turned into "\n", so the expected texts below hold on every platform. A file
    // that cannot be opened, or does not exist, reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll().replace(NativeLineBreak(), "\n") : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A parser knowing the command line's options, after parsing arguments.
struct Parsed {
    // The parser lives in the struct, so callers read it after the constructor has parsed.
    QCommandLineParser parser;
    explicit Parsed(const QStringList &arguments)
    {
        parser.addOptions(CommandLineOptions());
        // QCommandLineParser takes the first list element as the program name, hence the name put
        // in front. parse's result is not checked; errors are read later from
        // OptionsFromCommandLine.
        parser.parse(QStringList{QStringLiteral("zarvelo")} + arguments);
    }
};

} // namespace

// Checks settings loading and saving, presets and --convert command lines with no window and no
// conversions. Each test that touches files opens its own testutil::ProgramFolderScope for the
// settings and preset files.
class TestSettings : public QObject
{
    Q_OBJECT

  private slots:
    // Stored text -> the loaded value -> what the file holds afterwards.
    void load_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("into");
        // into is what save=2 gives: output into the output folder.
        QTest::addColumn<bool>("useWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("workers");
        QTest::addColumn<QByteArray>("written");

        const QByteArray h("[Config]\n");
        // With no file, defaults load, and loading writes save=1 and format=JPG.
        QTest::newRow("first start") << QByteArray() << "JPG" << false << false << 540 << 75 << 0
                                     << h + "save=1\nformat=JPG\n";
        // With every key valid, the file stays exactly as stored, and save=2 loads as into true.
        QTest::newRow("all set") << h + "format=GIF\nsave=2\nresize_w=1\nwidth=800\nquality=90\nworkers=4\n"
                                 << "GIF" << true << true << 800 << 90 << 4
                                 << h + "format=GIF\nsave=2\nresize_w=1\nwidth=800\nquality=90\nworkers=4\n";
        // Each value is clamped into its range and written back in its own place: quality 7 → 40,
        // width 99999 → 65535, workers 500 → 64, save 9 → 1. format is appended after.
        QTest::newRow("out of range") << h + "quality=7\nwidth=99999\nworkers=500\nsave=9\n"
                                      << "JPG" << false << false << 65535 << 40 << 64
                                      << h + "quality=40\nwidth=65535\nworkers=64\nsave=1\nformat=JPG\n";
        // Values that are not numbers load as defaults but stay in the file untouched. Only the
        // missing save and format are added.
        QTest::newRow("not numbers") << h + "quality=high\nwidth=\nresize_w=yes\n"
                                     << "JPG" << false << false << 540 << 75 << 0
                                     << h + "quality=high\nwidth=\nresize_w=yes\nsave=1\nformat=JPG\n";
        // bmp is replaced in place by JPG, and save is appended after it.
        QTest::newRow("format outside the table falls back, written once")
            << h + "format=bmp\n"
            << "JPG" << false << false << 540 << 75 << 0 << h + "format=JPG\nsave=1\n";
        // "$400" is read as hexadecimal 400, that is 1024, and written back in decimal. resize_w=7
        // reads as true and is written back as 1.
        QTest::newRow("hex width, odd boolean") << h + "width=$400\nresize_w=7\n"
                                                << "JPG" << false << true << 1024 << 75 << 0
                                                << h + "width=1024\nresize_w=1\nsave=1\nformat=JPG\n";
    }

    void load()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, format);
        QFETCH(bool, into);
        QFETCH(bool, useWidth);
        QFETCH(int, width);
        QFETCH(int, quality);
        QFETCH(int, workers);
        QFETCH(QByteArray, written);

        // Each data row gets its own scope. When stored is empty, nothing is written before the
        // load, which is the first-start case.
        testutil::ProgramFolderScope scope;
        if (!stored.isEmpty())
            QVERIFY(writeAll(scope.iniPath(), stored));
        const TStoredSettings settings = LoadSettings();
        QCOMPARE(settings.Options.SaveFormat->Caption, format);
        QCOMPARE(settings.IntoOutputFolder, into);
        QCOMPARE(settings.Options.UseWidth, useWidth);
        QCOMPARE(settings.Options.Width, width);
        QCOMPARE(settings.Options.Quality, quality);
        QCOMPARE(settings.Options.Workers, workers);
        QVERIFY(settings.Options.SavePath.isEmpty());
        // These rows store no output folder, so it comes from the desktop folder.
        QCOMPARE(settings.OutputFolder, GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Zarvelo"));
        // Compared byte for byte after line breaks are unified, so both the order of keys and the
        // values written back matter.
        QCOMPARE(readAll(scope.iniPath()), written);
        // A second load finds nothing more to write.
        LoadSettings();
        // The file is compared again unchanged, so loading adds nothing on a second pass.
        QCOMPARE(readAll(scope.iniPath()), written);
    }

    // A format is one spelling for all: the settings file and --convert
    // take the same names and refuse the same ones; a refused name in the
    // file reads as the default and is said once.
    void formatSpellings_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<QString>("caption"); // empty: refused
        QTest::newRow("jpg") << "jpg" << "JPG";
        // "JPEG" and "Jpg" show that spellings match in any case and that JPEG is taken for JPG.
        QTest::newRow("JPEG") << "JPEG" << "JPG";
        QTest::newRow("Jpg") << "Jpg" << "JPG";
        // tif gives the caption TIFF.
        QTest::newRow("tif") << "tif" << "TIFF";
        QTest::newRow("avif") << "avif" << "AVIF";
        // bmp and the empty name are refused both in the file and on the command line.
        QTest::newRow("bmp") << "bmp" << "";
        QTest::newRow("empty") << "" << "";
    }

    void formatSpellings()
    {
        QFETCH(QString, spelling);
        QFETCH(QString, caption);
        testutil::ProgramFolderScope scope;
        // The file holds only the format key.
        QVERIFY(writeAll(scope.iniPath(), "[Config]\nformat=" + spelling.toUtf8() + "\n"));
        const TStoredSettings loaded = LoadSettings();
        QCOMPARE(loaded.Options.SaveFormat->Caption, caption.isEmpty() ? QStringLiteral("JPG") : caption);
        // A refused name loads as JPG and leaves a note of kind UnknownFormat. An accepted one
        // leaves an empty TReason.
        QCOMPARE(loaded.Note.Kind, caption.isEmpty() ? TReasonKind::UnknownFormat : TReasonKind::None);
        if (!caption.isEmpty())
            QCOMPARE(loaded.Note, TReason());
        else
            QCOMPARE(ReasonText(loaded.Note, QStringLiteral("en")),
                     QStringLiteral("the settings file names the format '%1', which this program does not "
                                    "write: JPG is used instead")
                         .arg(spelling));
        // The first load wrote JPG back, so a second load carries no note, and the refusal is
        // reported only once.
        QVERIFY(!LoadSettings().Note);

        // The same spelling is given to --convert. A refused one gives an error starting with the
        // name quoted.
        const Parsed parsed({QStringLiteral("--convert"), spelling});
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        if (caption.isEmpty())
            QVERIFY2(result.Error.startsWith(QStringLiteral("unknown format '%1'").arg(spelling)),
                     qPrintable(result.Error));
        else
            QCOMPARE(result.Options.SaveFormat->Caption, caption);
    }

    // Every row of the option table carries a value that is not its default
    // through the settings file (saved, then loaded) and through the command
    // line, to the same place in the options.
    void optionTableRoundTrip_data()
    {
        QTest::addColumn<int>("index");
        // Only rows with a Value accessor are tested. Each data row is named by its settings key,
        // or by its flag when it has no key.
        for (qsizetype i = 0; i < OptionTable().size(); ++i) {
            const TOption &row = OptionTable()[i];
            if (row.Value)
                QTest::newRow(qPrintable(row.Key.isEmpty() ? row.Flag : row.Key)) << int(i);
        }
    }

    void optionTableRoundTrip()
    {
        QFETCH(int, index);
        const TOption &row = OptionTable()[index];
        QVariant sample;
        // The sample must differ from the default, yet be accepted by both the file and the
        // command line.
        switch (row.Kind) {
        case TOption::Boolean:
            sample = !row.Default.toBool();
            break;
        case TOption::Integer:
            // Takes the smallest value both the file and the flag accept, plus one, or plus two if
            // that equals the default. With Min and FlagMin 40 and default 75, the sample is 41. A
            // default of 41 would give 42.
            sample = row.Default.toInt() == std::max(row.Min, row.FlagMin) + 1 ? std::max(row.Min, row.FlagMin) + 2
                                                                               : std::max(row.Min, row.FlagMin) + 1;
            break;
        case TOption::Choice:
            // The last word of a choice list; the check below makes sure it is not the default.
            sample = row.Words.last();
            break;
        case TOption::Format:
            sample = QStringLiteral("PNG");
            break;
        default:
            // Every other kind gets a path with brackets, a percent sign and double quotes, to
            // show such text survives both routes.
            sample = QStringLiteral("/tmp/[a] 50% \"b\"");
            break;
        }
        // A sample equal to the default would pass even if nothing had been carried.
        QVERIFY(sample != row.Default);
        // Only rows with a settings key go through the file: saved alone, then read back through a
        // full load.
        if (!row.Key.isEmpty()) {
            testutil::ProgramFolderScope scope;
            SaveSetting(row.Id, sample);
            QCOMPARE(row.Value(LoadSettings()), sample);
        }
        // Rows with no flag stop here. So do switches whose sample is false, since giving the flag
        // can only set it.
        if (row.Flag.isEmpty() || (row.Kind == TOption::Boolean && !sample.toBool()))
            return;
        // The flag goes in first without a value. A value follows only when the row names one.
        QStringList arguments{QStringLiteral("--convert"), QStringLiteral("png"), QStringLiteral("--") + row.Flag};
        // Extra arguments that the named flag needs, so the command line stays valid.
        if (row.Id == TSettingId::ShrinkOnly) // only beside a resize
            arguments << QStringLiteral("--percent") << QStringLiteral("50");
        if (row.Id == TSettingId::KeepTree) // only with an output folder
            arguments << QStringLiteral("--out") << QStringLiteral("/tmp/x");
        if (!row.ValueName.isEmpty())
            arguments << (row.Kind == TOption::Choice ? sample.toString().toUpper() : sample.toString());
        const Parsed parsed(arguments);
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        QVERIFY2(result.Error.isEmpty(), qPrintable(result.Error));
        TStoredSettings given;
        given.Options = result.Options;
        // The command line's options are wrapped in a TStoredSettings, so the same Value accessor
        // reads them.
        QCOMPARE(row.Value(given), sample);
    }

    // Every key of the table saves and reads back under its own name.
    void saveAndRead()
    {
        testutil::ProgramFolderScope scope;
        // Keys land in the order saved, each under its own name. Text is written as given, with no
        // quoting.
        SaveSetting(TSettingId::Quality, 55);
        SaveSetting(TSettingId::KeepTree, true);
        SaveSetting(TSettingId::SavePath, QStringLiteral("/tmp/[a] 50% \"b\""));
        QCOMPARE(readAll(scope.iniPath()),
                 QByteArray("[Config]\nquality=55\nkeeptree=1\nsavepath=/tmp/[a] 50% \"b\"\n"));
        QCOMPARE(ReadSetting(TSettingId::Quality).toInt(), 55);
        QCOMPARE(ReadSetting(TSettingId::KeepTree).toBool(), true);
        QCOMPARE(ReadSetting(TSettingId::SavePath).toString(), QStringLiteral("/tmp/[a] 50% \"b\""));
        // A key never saved reads back as 0.
        QCOMPARE(ReadSetting(TSettingId::ToolTimeout).toInt(), 0);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // the start of the error, empty when usable
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width"); // 0: UseWidth off
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("keepMeta");

        // Only a format: quality 75, workers 0, metadata kept and no width.
        QTest::newRow("format only") << QStringList{"--convert", "png"} << ""
                                     << "PNG" << 0 << 75 << 0 << true;
        // The extremes still accepted: width 1, quality 100, workers 256. --strip-metadata turns
        // KeepMetadata off.
        QTest::newRow("jpeg, all set")
            << QStringList{"--convert", "JPEG", "--width",         "1", "--quality", "100",
                           "--workers", "256",  "--strip-metadata"}
            << ""
            << "JPG" << 1 << 100 << 256 << false;
        // Spaces around the format are ignored, and 65535 is the largest width.
        QTest::newRow("tif") << QStringList{"--convert", " tif ", "--width", "65535"} << ""
                             << "TIFF" << 65535 << 75 << 0 << true;
        // Any run needs --convert with a format, whatever else is given.
        QTest::newRow("no format") << QStringList{"--width", "5"} << "--convert FORMAT is missing"
                                   << "" << 0 << 0 << 0 << true;
        QTest::newRow("unknown format")
            << QStringList{"--convert", "bmp"} << "unknown format 'bmp' (JPG, PNG, GIF, WEBP, TIFF or AVIF)"
            << "" << 0 << 0 << 0 << true;
        // Each number is tried one step outside its range: width below 1, quality below 40,
        // workers above 256.
        QTest::newRow("width 0") << QStringList{"--convert", "png", "--width", "0"}
                                 << "--width needs a number from 1 to 65535"
                                 << "" << 0 << 0 << 0 << true;
        QTest::newRow("quality 39") << QStringList{"--convert", "png", "--quality", "39"}
                                    << "--quality needs a number from 40 to 100"
                                    << "" << 0 << 0 << 0 << true;
        QTest::newRow("workers 257") << QStringList{"--convert", "png", "--workers", "257"}
                                     << "--workers needs a number from 0 to 256"
                                     << "" << 0 << 0 << 0 << true;
        // The two metadata flags exclude each other.
        QTest::newRow("both metadata")
            << QStringList{"--convert", "png", "--keep-metadata", "--strip-metadata"}
            << "--keep-metadata and --strip-metadata"
            << "" << 0 << 0 << 0 << true;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, quality);
        QFETCH(int, workers);
        QFETCH(bool, keepMeta);

        const Parsed parsed(arguments);
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        // Error rows check only the start of the message, then stop.
        if (!error.isEmpty()) {
            QVERIFY2(result.Error.startsWith(error), qPrintable(result.Error));
            return;
        }
        QCOMPARE(result.Error, QString());
        QCOMPARE(result.Options.SaveFormat->Caption, format);
        QCOMPARE(result.Options.UseWidth, width > 0);
        if (width > 0)
            QCOMPARE(result.Options.Width, width);
        QCOMPARE(result.Options.Quality, quality);
        QCOMPARE(result.Options.Workers, workers);
        QCOMPARE(result.Options.KeepMetadata, keepMeta);
        // Options not given keep their defaults: no save path, no kept dates and an empty TShard.
        QVERIFY(result.Options.SavePath.isEmpty());
        QVERIFY(!result.Options.KeepDates);
        QCOMPARE(result.Shard, TShard());
    }

    // The resize keys: stored text -> loaded choice -> what the file holds
    // afterwards (only values a person changed are ever written back).
    void resizeKeys_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("shrinkOnly");
        QTest::addColumn<QByteArray>("written");

        const QByteArray h("[Config]\n");
        // What every load appends when save and format are missing.
        const QByteArray tail("save=1\nformat=JPG\n");
        // With no resize keys, the mode is width, with long edge 540, box 540×540 and percent 50.
        QTest::newRow("none: width, as before")
            << QByteArray() << "width" << 540 << QSize(540, 540) << 50 << false << h + tail;
        QTest::newRow("all set") << h + "resize_mode=fit\nlong_edge=1600\nfit_w=800\nfit_h=600\npercent=25\n"
                                        "shrink_only=1\n"
                                 << "fit" << 1600 << QSize(800, 600) << 25 << true
                                 << h +
                                        "resize_mode=fit\nlong_edge=1600\nfit_w=800\nfit_h=600\npercent=25\n"
                                        "shrink_only=1\n" +
                                        tail;
        // The mode word matches in any case and stays in the file as stored.
        QTest::newRow("mode in any case")
            << h + "resize_mode=LongEdge\n"
            << "longedge" << 540 << QSize(540, 540) << 50 << false << h + "resize_mode=LongEdge\n" + tail;
        // An unknown mode falls back to width and stays in the file. Numbers are clamped and
        // written back: 70000 → 65535, -3 → 0, 5000 → 1000. fit_h is not stored, so it stays 540.
        QTest::newRow("unknown mode, out of range")
            << h + "resize_mode=height\nlong_edge=70000\nfit_w=-3\npercent=5000\n"
            << "width" << 65535 << QSize(0, 540) << 1000 << false
            << h + "resize_mode=height\nlong_edge=65535\nfit_w=0\npercent=1000\n" + tail;
    }

    void resizeKeys()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, mode);
        QFETCH(int, longEdge);
        QFETCH(QSize, box);
        QFETCH(int, percent);
        QFETCH(bool, shrinkOnly);
        QFETCH(QByteArray, written);

        testutil::ProgramFolderScope scope;
        if (!stored.isEmpty())
            QVERIFY(writeAll(scope.iniPath(), stored));
        const ConversionOptions options = LoadSettings().Options;
        QCOMPARE(ResizeModeName(options.ResizeMode), mode);
        QCOMPARE(options.LongEdge, longEdge);
        QCOMPARE(QSize(options.FitWidth, options.FitHeight), box);
        QCOMPARE(options.Percent, percent);
        QCOMPARE(options.ShrinkOnly, shrinkOnly);
        QCOMPARE(readAll(scope.iniPath()), written);

        // What the card stores reads back the same.
        SaveSetting(TSettingId::ResizeMode, ResizeModeName(TResizeMode::Percent));
        SaveSetting(TSettingId::ShrinkOnly, !shrinkOnly);
        QCOMPARE(LoadSettings().Options.ResizeMode, TResizeMode::Percent);
        QCOMPARE(LoadSettings().Options.ShrinkOnly, !shrinkOnly);
    }

    void resizeCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // the start of the error, empty when usable
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<int>>("values"); // the mode's numbers
        QTest::addColumn<bool>("shrinkOnly");

        const QStringList png{"--convert", "png"};
        // With no resize option, UseWidth stays off.
        QTest::newRow("none") << png << ""
                              << "" << QList<int>{} << false;
        QTest::newRow("width") << png + QStringList{"--width", "300"} << ""
                               << "width" << QList<int>{300} << false;
        QTest::newRow("long edge, shrink only")
            << png + QStringList{"--long-edge", "1600", "--shrink-only"} << ""
            << "longedge" << QList<int>{1600} << true;
        QTest::newRow("fit") << png + QStringList{"--fit", "800x600"} << ""
                             << "fit" << QList<int>{800, 600} << false;
        // The separator may be an upper-case X, and spaces around the numbers are dropped.
        QTest::newRow("fit with X and spaces") << png + QStringList{"--fit", " 64 X 48 "} << ""
                                               << "fit" << QList<int>{64, 48} << false;
        // A trailing percent sign is accepted.
        QTest::newRow("percent with sign") << png + QStringList{"--percent", "25%"} << ""
                                           << "percent" << QList<int>{25} << false;
        QTest::newRow("two modes") << png + QStringList{"--width", "300", "--percent", "50"}
                                   << "--width and --percent exclude each other"
                                   << "" << QList<int>{} << false;
        // The message names the modes in a fixed order (width, long edge, fit), not in the order
        // given.
        QTest::newRow("three modes") << png + QStringList{"--fit", "3x3", "--long-edge", "5", "--width", "1"}
                                     << "--width and --long-edge and --fit exclude each other"
                                     << "" << QList<int>{} << false;
        // --shrink-only without a resize is an error rather than being ignored.
        QTest::newRow("shrink only alone") << png + QStringList{"--shrink-only"}
                                           << "--shrink-only needs --width, --long-edge, --fit or --percent"
                                           << "" << QList<int>{} << false;
        QTest::newRow("long edge 0") << png + QStringList{"--long-edge", "0"}
                                     << "--long-edge needs a number from 1 to 65535"
                                     << "" << QList<int>{} << false;
        // Every malformed box gets the same message: a missing side, a zero side, a side over
        // 65535, three parts, a sign, or letters.
        for (const char *box : {"800", "800x", "x600", "0x600", "800x70000", "8x6x2", "-8x6", "axb"})
            QTest::newRow(qPrintable(QStringLiteral("fit %1").arg(QLatin1String(box))))
                << png + QStringList{"--fit", QLatin1String(box)} << "--fit needs WxH"
                << "" << QList<int>{} << false;
        // The percent must be a whole number from 1 to 1000.
        for (const char *percent : {"0", "1001", "12.5", "half"})
            QTest::newRow(qPrintable(QStringLiteral("percent %1").arg(QLatin1String(percent))))
                << png + QStringList{"--percent", QLatin1String(percent)}
                << "--percent needs a number from 1 to 1000"
                << "" << QList<int>{} << false;
    }

    void resizeCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, mode);
        QFETCH(QList<int>, values);
        QFETCH(bool, shrinkOnly);

        const Parsed parsed(arguments);
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        if (!error.isEmpty()) {
            QVERIFY2(result.Error.startsWith(error), qPrintable(result.Error));
            return;
        }
        QCOMPARE(result.Error, QString());
        const ConversionOptions &options = result.Options;
        // UseWidth is on exactly when a resize option was given.
        QCOMPARE(options.UseWidth, !mode.isEmpty());
        QCOMPARE(options.ShrinkOnly, shrinkOnly);
        if (mode.isEmpty())
            return;
        QCOMPARE(ResizeModeName(options.ResizeMode), mode);
        // The numbers each mode uses, keyed by the mode's name, so one comparison covers every
        // mode.
        const QMap<QString, QList<int>> chosen{{"width", {options.Width}},
                                               {"longedge", {options.LongEdge}},
                                               {"fit", {options.FitWidth, options.FitHeight}},
                                               {"percent", {options.Percent}}};
        QCOMPARE(chosen.value(mode), values);
    }

    // Kept dates: off unless the file or the command line says so.
    void keepDates()
    {
        testutil::ProgramFolderScope scope;
        // A fresh load has KeepDates off and does not write the key.
        QVERIFY(!LoadSettings().Options.KeepDates);
        QVERIFY(!readAll(scope.iniPath()).contains("keepdates"));
        SaveSetting(TSettingId::KeepDates, true);
        QVERIFY(readAll(scope.iniPath()).contains("keepdates=1\n"));
        QVERIFY(LoadSettings().Options.KeepDates);

        // --shard is parsed into K and N next to --keep-dates.
        const Parsed parsed({"--convert", "png", "--keep-dates", "--shard", "2/3"});
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        QCOMPARE(result.Error, QString());
        QVERIFY(result.Options.KeepDates);
        QCOMPARE(result.Shard, (TShard{2, 3}));
    }

    void existing_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the value in the file and on the command line
        QTest::addColumn<int>("policy");        // TExistingPolicy; -1: the command line refuses it
        QTest::newRow("rename") << QByteArray("rename") << int(TExistingPolicy::Rename);
        QTest::newRow("skip") << QByteArray("skip") << int(TExistingPolicy::Skip);
        QTest::newRow("overwrite") << QByteArray("overwrite") << int(TExistingPolicy::Overwrite);
        // "Skip" in another case is accepted in both places.
        QTest::newRow("other case") << QByteArray("Skip") << int(TExistingPolicy::Skip);
        // An unknown word reads as rename from the file and is refused on the command line.
        QTest::newRow("unknown word") << QByteArray("replace") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
    }

    // The file's "existing" key reads an unknown word as rename and is never
    // written back; the command line refuses it.
    void existing()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, policy);
        testutil::ProgramFolderScope scope;
        // Before the key exists, loading gives Rename and does not write the key.
        QCOMPARE(LoadSettings().Options.Existing, TExistingPolicy::Rename);
        QVERIFY(!readAll(scope.iniPath()).contains("existing"));
        QVERIFY(writeAll(scope.iniPath(), "[Config]\nexisting=" + stored + "\n"));
        QCOMPARE(LoadSettings().Options.Existing,
                 policy < 0 ? TExistingPolicy::Rename : TExistingPolicy(policy));
        // The existing line stays exactly as stored, even with an unknown word. Only save and
        // format are appended.
        QCOMPARE(readAll(scope.iniPath()), "[Config]\nexisting=" + stored + "\nsave=1\nformat=JPG\n");
        if (policy >= 0) {
            // Saving a valid policy writes its name on the first line, where the key already
            // stood.
            SaveSetting(TSettingId::Existing, ExistingPolicyName(TExistingPolicy(policy)));
            QVERIFY(readAll(scope.iniPath())
                        .startsWith("[Config]\nexisting=" + ExistingPolicyName(TExistingPolicy(policy)).toUtf8() + "\n"));
        }

        // The same word on the command line; an empty value is refused as well.
        const Parsed parsed({"--convert", "png", "--existing", QString::fromUtf8(stored)});
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        QCOMPARE(result.Error.isEmpty(), policy >= 0);
        if (policy < 0)
            QCOMPARE(result.Error, QStringLiteral("--existing needs rename, skip or overwrite."));
        else
            QCOMPARE(result.Options.Existing, TExistingPolicy(policy));
        // Without --existing, the command line gives Rename.
        QCOMPARE(OptionsFromCommandLine(Parsed({"--convert", "png"}).parser).Options.Existing,
                 TExistingPolicy::Rename);
    }

    void shard_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index"); // 0: not a shard
        QTest::addColumn<int>("count");
        QTest::newRow("1/3") << "1/3" << 1 << 3;
        QTest::newRow("3/3") << "3/3" << 3 << 3;
        QTest::newRow("1/1") << "1/1" << 1 << 1;
        // Spaces around both numbers and the slash are allowed.
        QTest::newRow("spaces") << " 2 / 5 " << 2 << 5;
        // K must lie from 1 to N, and N must be at least 1.
        QTest::newRow("0/3") << "0/3" << 0 << 0;
        QTest::newRow("4/3") << "4/3" << 0 << 0;
        QTest::newRow("1/0") << "1/0" << 0 << 0;
        // N above 100000 is refused.
        QTest::newRow("too many") << "1/100001" << 0 << 0;
        QTest::newRow("-1/3") << "-1/3" << 0 << 0;
        // Only one slash is allowed.
        QTest::newRow("three parts") << "1/3/4" << 0 << 0;
        QTest::newRow("words") << "one/three" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
    }

    void shard()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, count);
        // ParseShard and --shard accept the same texts. An empty optional goes with the command
        // line's error.
        const std::optional<TShard> shard = ParseShard(text);
        QCOMPARE(shard.has_value(), index > 0);
        if (shard)
            QCOMPARE(*shard, (TShard{index, count}));
        const Parsed parsed({"--convert", "png", "--shard", text});
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        // The error appears exactly for the texts ParseShard refuses.
        QCOMPARE(result.Error.startsWith("--shard needs K/N"), index == 0);
    }

    // A built-in preset replaces every key a preset holds (a tree kept
    // before is no longer) and leaves the others (workers, output folder).
    void builtInPresets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("size"); // long edge as width, or the box
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("keepMeta");
        // Each built-in turns on a resize with shrink only. web and email use a long edge;
        // thumbnails use a 256 box.
        QTest::newRow("web") << "web" << "JPG" << "longedge" << QSize(2048, 0) << 82 << false;
        // Preset names match in any case.
        QTest::newRow("email, any case") << "Email" << "JPG" << "longedge" << QSize(1280, 0) << 75 << true;
        QTest::newRow("thumbnails") << "thumbnails" << "PNG" << "fit" << QSize(256, 256) << 75 << true;
    }

    void builtInPresets()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        QFETCH(int, quality);
        QFETCH(bool, keepMeta);
        testutil::ProgramFolderScope scope;
        // base holds values a preset replaces (KeepTree, Quality) and values it keeps (Workers,
        // OutputFolder).
        TStoredSettings base;
        base.Options.Workers = 3;
        base.Options.KeepTree = true;
        base.Options.Quality = 99;
        base.OutputFolder = QStringLiteral("/tmp/out");
        // ApplyPreset builds new settings from base. An empty optional means there is no such
        // preset.
        const std::optional<TStoredSettings> preset = ApplyPreset(name, base);
        QVERIFY(preset);
        const ConversionOptions &options = preset->Options;
        QCOMPARE(options.SaveFormat->Caption, format);
        QVERIFY(options.UseWidth && options.ShrinkOnly);
        QCOMPARE(ResizeModeName(options.ResizeMode), mode);
        if (mode == QStringLiteral("fit"))
            QCOMPARE(QSize(options.FitWidth, options.FitHeight), size);
        else
            QCOMPARE(options.LongEdge, size.width());
        QCOMPARE(options.Quality, quality);
        QCOMPARE(options.KeepMetadata, keepMeta);
        // KeepTree was true in base and comes out false, so the preset sets it.
        QVERIFY(!options.KeepTree);
        QCOMPARE(options.Workers, 3);
        QCOMPARE(preset->OutputFolder, QStringLiteral("/tmp/out"));
        // Nothing is written by using one.
        QVERIFY(!QFileInfo::exists(PresetFolder()));
    }

    // Saved, read back as a fresh start reads it (from the file alone, in
    // any case of its name), renamed and deleted; the file reads as the
    // settings file does.
    void savedPreset()
    {
        testutil::ProgramFolderScope scope;
        TStoredSettings settings;
        // Values chosen to differ from the defaults, including Workers, which is not a preset key.
        settings.Options.SaveFormat = &OutputFormat(QStringLiteral("WEBP"));
        settings.Options.UseWidth = true;
        settings.Options.ResizeMode = TResizeMode::Percent;
        settings.Options.Percent = 30;
        settings.Options.Quality = 55;
        settings.Options.Existing = TExistingPolicy::Skip;
        settings.Options.Workers = 7;
        // The preset is saved as presets/<name>.ini in the program folder.
        QCOMPARE(SavePreset(QStringLiteral("My Web"), settings), TPresetResult::Done);
        const QByteArray text = readAll(scope.path() + QStringLiteral("presets/My Web.ini"));
        // Values are written as words, such as percent and skip. workers and savepath are not
        // preset keys and stay out.
        QVERIFY2(text.startsWith("[Preset]\n") && text.contains("\nformat=WEBP\n") &&
                     text.contains("\nresize_mode=percent\n") && text.contains("\nquality=55\n") &&
                     text.contains("\nexisting=skip\n") && !text.contains("workers") &&
                     !text.contains("savepath"),
                 text.constData());
        // Built-ins come first in a fixed order, then saved presets under the name as given.
        QCOMPARE(PresetNames(), (QStringList{"web", "email", "thumbnails", "My Web"}));

        // Read back onto default settings, with the name in another case.
        const std::optional<TStoredSettings> read = ApplyPreset(QStringLiteral("my web"), TStoredSettings());
        QVERIFY(read);
        // Each keyed option gets the saved value if the preset holds it and the default otherwise,
        // so nothing outside the preset leaks in.
        for (const TOption &row : OptionTable())
            if (!row.Key.isEmpty())
                QCOMPARE(row.Value(*read), row.InPreset ? row.Value(settings) : row.Value(TStoredSettings()));

        // Saved again under its name: replaced, still one preset.
        settings.Options.Quality = 60;
        // Saving under the same name replaces the file, and the name list still holds it once.
        QCOMPARE(SavePreset(QStringLiteral("My Web"), settings), TPresetResult::Done);
        QCOMPARE(ApplyPreset(QStringLiteral("My Web"), TStoredSettings())->Options.Quality, 60);
        // The old name matches in any case; the new one keeps its spelling.
        QCOMPARE(RenamePreset(QStringLiteral("my web"), QStringLiteral("Shop")), TPresetResult::Done);
        QCOMPARE(PresetNames(), (QStringList{"web", "email", "thumbnails", "Shop"}));
        QVERIFY(!ApplyPreset(QStringLiteral("My Web"), TStoredSettings()));
        QCOMPARE(ApplyPreset(QStringLiteral("Shop"), TStoredSettings())->Options.Quality, 60);
        // Deleting, with the name in any case, leaves only the built-ins.
        QCOMPARE(DeletePreset(QStringLiteral("SHOP")), TPresetResult::Done);
        QCOMPARE(PresetNames(), BuiltInPresetNames());
    }

    // What cannot be done to presets, and the answer; the presets stay.
    void presetRefusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("to");
        QTest::addColumn<TPresetResult>("result");
        // Row names join action, name and target with spaces, so a save row ends in a space.
        const auto refused = [](const char *action, const char *name, const char *to, TPresetResult result) {
            QTest::addRow("%s %s %s", action, name, to) << action << name << to << result;
        };
        // Built-in names are refused for saving, deleting, and renaming from or to, in any case.
        refused("save", "web", "", TPresetResult::BuiltIn);
        refused("save", "Thumbnails", "", TPresetResult::BuiltIn);
        refused("delete", "email", "", TPresetResult::BuiltIn);
        refused("rename", "web", "mine", TPresetResult::BuiltIn);
        refused("rename", "kept", "EMAIL", TPresetResult::BuiltIn);
        // "other" is saved below, so renaming onto it is refused.
        refused("rename", "kept", "other", TPresetResult::Exists);
        refused("rename", "kept", "a/b", TPresetResult::BadName);
        refused("rename", "none", "fine", TPresetResult::Missing);
        refused("delete", "none", "", TPresetResult::Missing);
        // Bad names: empty, a leading or trailing space, path separators, a colon, a question
        // mark, a star, a leading or trailing dot, device names Windows reserves even in lower
        // case or with an extension, a tab, and a 70-character name made of two adjacent literals.
        for (const char *bad : {"", " lead", "trail ", "a/b", "a\\b", "x:y", "what?", "star*", ".hidden", "dot.",
                                "con", "COM1.txt", "tab\tin", "0123456789012345678901234567890123456789"
                                "012345678901234567890123456789"})
            refused("save", bad, "", TPresetResult::BadName);
    }

    void presetRefusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, to);
        QFETCH(TPresetResult, result);
        testutil::ProgramFolderScope scope;
        // Two presets with default settings, so a rename has a source and a taken target.
        QCOMPARE(SavePreset(QStringLiteral("kept"), TStoredSettings()), TPresetResult::Done);
        QCOMPARE(SavePreset(QStringLiteral("other"), TStoredSettings()), TPresetResult::Done);
        const QStringList before = PresetNames();
        TStoredSettings changed;
        // Quality 41 would show up in a preset read below if a refused action had written anyway.
        changed.Options.Quality = 41;
        if (action == QStringLiteral("save"))
            QCOMPARE(SavePreset(name, changed), result);
        else if (action == QStringLiteral("rename"))
            QCOMPARE(RenamePreset(name, to), result);
        else
            QCOMPARE(DeletePreset(name), result);
        // After any refusal, the names, web's quality 82 and kept's default quality are all
        // unchanged.
        QCOMPARE(PresetNames(), before);
        QCOMPARE(ApplyPreset(QStringLiteral("web"), TStoredSettings())->Options.Quality, 82);
        QCOMPARE(ApplyPreset(QStringLiteral("kept"), TStoredSettings())->Options.Quality,
                 FormatLimits::DefaultQuality);
    }

    // --preset is the starting point; every option given beside it wins,
    // wherever it stands. An unknown name lists the presets there are.
    void presetOnCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("longEdge");
        // The preset alone gives web's JPG, quality 82 and long edge 2048.
        QTest::newRow("web") << QStringList{"--preset", "web"} << "" << "JPG" << 82 << 2048;
        QTest::newRow("quality after") << QStringList{"--preset", "web", "--quality", "90"} << "" << "JPG" << 90
                                       << 2048;
        // An option given before --preset still wins over it.
        QTest::newRow("quality before") << QStringList{"--quality", "90", "--preset", "web"} << "" << "JPG" << 90
                                        << 2048;
        // email's quality 75 stays while the format and edge are replaced. ShrinkOnly still comes
        // from the preset.
        QTest::newRow("format and edge") << QStringList{"--preset", "email", "--convert", "avif", "--long-edge", "900"}
                                         << "" << "AVIF" << 75 << 900;
        // The saved preset is found by a name in another case. It holds no resize, so UseWidth is
        // off.
        QTest::newRow("saved") << QStringList{"--preset", "Mine"} << "" << "GIF" << 50 << 0;
        // The error lists the built-ins, then the saved name as stored, and is compared whole.
        QTest::newRow("unknown") << QStringList{"--preset", "nope"}
                                 << "unknown preset 'nope' (web, email, thumbnails or mine)." << "" << 0 << 0;
    }

    void presetOnCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, format);
        QFETCH(int, quality);
        QFETCH(int, longEdge);
        testutil::ProgramFolderScope scope;
        TStoredSettings mine;
        mine.Options.SaveFormat = &OutputFormat(QStringLiteral("GIF"));
        mine.Options.Quality = 50;
        // Saved in every row, so the "saved" and "unknown" rows both see it.
        QCOMPARE(SavePreset(QStringLiteral("mine"), mine), TPresetResult::Done);
        const Parsed parsed(arguments);
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        QCOMPARE(result.Error, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(result.Options.SaveFormat->Caption, format);
        QCOMPARE(result.Options.Quality, quality);
        // longEdge 0 means no resize is expected.
        QCOMPARE(result.Options.UseWidth, longEdge > 0);
        if (longEdge > 0) {
            QCOMPARE(result.Options.ResizeMode, TResizeMode::LongEdge);
            QCOMPARE(result.Options.LongEdge, longEdge);
            QVERIFY(result.Options.ShrinkOnly);
        }
    }

    // --max-size takes a size in KB of 1000 bytes, with K or M (and B)
    // in any case; anything else is a usage error.
    void maxSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kilobytes"); // 0: not a size
        QTest::newRow("500K") << "500K" << 500;
        // M is 1000 K, not 1024.
        QTest::newRow("2M") << "2M" << 2000;
        // A fraction with MB in lower case gives 1500.
        QTest::newRow("1.5mb") << "1.5mb" << 1500;
        QTest::newRow("plain number in K") << "800" << 800;
        QTest::newRow("spaces") << " 300 kB " << 300;
        // 1,000,000 KB is the largest size accepted.
        QTest::newRow("the largest") << "1000M" << 1000000;
        QTest::newRow("over the largest") << "1001M" << 0;
        // Anything below 1 KB is refused.
        QTest::newRow("below 1K") << "0.5K" << 0;
        QTest::newRow("zero") << "0" << 0;
        // B without K or M is refused, as are G and signs.
        QTest::newRow("bytes alone") << "800B" << 0;
        QTest::newRow("gigabytes") << "1G" << 0;
        QTest::newRow("negative") << "-5K" << 0;
        QTest::newRow("word") << "big" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void maxSize()
    {
        QFETCH(QString, text);
        QFETCH(int, kilobytes);
        // ParseKilobytes gives an empty optional for a refused text, read here as 0.
        QCOMPARE(ParseKilobytes(text).value_or(0), kilobytes);
        const Parsed parsed({"--convert", "webp", "--max-size", text});
        const TCommandLineOptions result = OptionsFromCommandLine(parsed.parser);
        QCOMPARE(result.Error.startsWith("--max-size needs a size"), kilobytes == 0);
        // A refused size leaves MaxSizeKB at 0 next to the error.
        QCOMPARE(result.Options.MaxSizeKB, kilobytes);
    }
};

// Runs these tests with a core application; nothing here needs a window.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
