// The conversion session over mixed lists, with the real tools: the counts
// add up, the window's and the command line's summaries say the same, the
// output folder is checked, retry and resume keep their rows.

#include "filelist.h"
#include "session.h"
#include "testutil.h"
#include "translate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// A report with its sizes (", 12 KB → 3 KB") taken out.
QString withoutSizes(QString text)
{
    // Removes the size part just before the final full stop, so reports compare as plain text. For
    // example, "1 of 3 files converted, 2 failed, 12 KB → 3 KB." becomes "1 of 3 files converted,
    // 2 failed.". The lookahead keeps the "." in place. The [^,]+ on each side keeps a match from
    // reaching back over an earlier comma. The pattern is static, so it is compiled once per
    // process.
    static const QRegularExpression sizes(QStringLiteral(", [^,]+ \u2192 [^,]+(?=\\.$)"));
    return text.remove(sizes);
}

// Writes raw bytes to the path after making its folder. It is used for files whose content must
// not be a working picture. If the open fails, QVERIFY records the failure and returns from this
// helper only.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Writes a 40×30 picture in one colour by default. QImage picks the format from the file name's
// extension, and the folder is made first.
void writePng(const QString &path, int width = 40, int height = 30)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 200));
    QVERIFY(image.save(path));
}

// Noise the image tool needs a while for: a run that can be cancelled midway.
void writeNoise(const QString &path)
{
    // Every pixel gets its own pseudo-random colour, so there is little for the tool to compress.
    // That is 2500 × 1800 = 4,500,000 pixels per file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(2500, 1800, QImage::Format_RGB32);
    quint32 seed = 11;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One linear congruential step on a 32-bit unsigned value. The multiply and add wrap
            // modulo 2^32 by the language's rules. The fixed starting seed makes every run write
            // the same pixels.
            seed = seed * 1664525u + 1013904223u;
            // The seed's top 24 bits become the colour. OR-ing in 0xFF000000 fills the alpha byte,
            // which Format_RGB32 expects to be full.
            line[x] = 0xFF000000u | (seed >> 8);
        }
    }
    QVERIFY(image.save(path, "PNG", 100));
}

// A two-page PDF made by the interpreter.
bool writePdf(const QString &path)
{
    // The PostScript goes to a side file next to the wanted PDF. It is removed whether or not
    // psToPdf succeeds, and the return value tells the caller whether the PDF was made.
    const QString ps = path + QStringLiteral(".ps");
    QFile file(ps);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A 144×108 point page is set, then filled twice in different colours. Each showpage ends one
    // page, which gives the two pages.
    file.write("%!PS\n<< /PageSize [144 108] >> setpagedevice\n"
               "0.2 0.5 0.8 setrgbcolor 10 10 100 80 rectfill showpage\n"
               "0.8 0.5 0.2 setrgbcolor 10 10 100 80 rectfill showpage\n");
    file.close();
    const bool made = testutil::psToPdf(ps, path);
    QFile::remove(ps);
    return made;
}

// Runs a session's start to its end; cancelAfter > 0 cancels once that many
// rows have finished.
bool runToEnd(TConversionSession &session, TStartResult &result, const std::optional<QString> &folder,
              int cancelAfter = 0, int workers = 0)
{
    // Every run here writes PNG. The worker count is passed through unchanged, and callers that
    // give none pass 0.
    ConversionOptions options;
    options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
    options.Workers = workers;
    // The spy exists before StartAll, so a Finished emitted during StartAll itself is still
    // recorded.
    QSignalSpy finished(&session, &TConversionSession::Finished);
    int rows = 0;
    // Connected for this run only: the counter lives on this call's stack.
    const QMetaObject::Connection counting =
        QObject::connect(&session, &TConversionSession::RowFinished, &session, [&] {
            if (++rows == cancelAfter)
                session.Cancel();
        });
    result = session.StartAll(options, folder);
    // The run counts as ended in three cases. StartAll did not start, so there is nothing to wait
    // for. Finished already came during StartAll, and waiting would need a second emission. Or
    // Finished arrives within 120 seconds. Only a timed-out wait makes this false.
    const bool ended =
        result != TStartResult::Started || finished.count() > 0 || finished.wait(120000);
    // The lambda holds references to rows and cancelAfter, which end with this call. Disconnecting
    // here keeps a later runToEnd on the same session from reaching them.
    QObject::disconnect(counting);
    return ended;
}

// The result of one command-line run. exitCode stays -1 and lastLine stays empty when the process
// does not finish within the timeout.
struct CliRun {
    int exitCode = -1;
    QString lastLine;
};

CliRun runCommandLine(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    // The process gets the environment testutil prepares and the given working folder, so relative
    // paths in the arguments resolve against that folder.
    process.setProcessEnvironment(testutil::copiedProgramEnvironment());
    process.setWorkingDirectory(folder);
    process.start(testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")), arguments);
    CliRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    // Empty parts are skipped, so a trailing newline does not make the last line empty. value() at
    // index -1 gives an empty string when there was no output at all.
    const QStringList lines =
        testutil::unixLines(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.lastLine = lines.value(lines.size() - 1);
    return run;
}

} // namespace

// Runs conversion sessions with the real image tool on files made once in m_files. m_files is a
// temporary folder that QTemporaryDir deletes with the object, and each test adds its own
// subfolder.
class TestSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;

  private slots:
    void initTestCase()
    {
        InitTranslation();
        SetCurrentLanguage(QStringLiteral("en"));
        // Without a usable image tool, the whole test case is skipped with testutil's reason,
        // before any file is written.
        if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString dir = m_files.path() + QLatin1Char('/');
        writePng(dir + "good.png");
        // A name with brackets, a percent sign, spaces and a dash. It goes through both the
        // session and the command line unchanged.
        writePng(dir + "[odd] 50% -name.png");
        writeBytes(dir + "broken.png", "named like a picture, but text");
        // Sixteen bytes taken with an explicit length, because the literal holds NUL bytes and
        // would otherwise be cut at the first one. The file begins like a picture but stops early.
        writeBytes(dir + "cut.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        writeBytes(dir + "notes.txt", "not an image at all");
        // A folder with no pictures, for the row that is only noted.
        QVERIFY(QDir().mkpath(dir + "empty"));
        QVERIFY(writePdf(dir + "doc.pdf"));
    }

    // The given paths -> the counts and both summaries. The command line
    // runs the same paths and ends with the same line.
    void mixedLists_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("exitCode"); // of --convert

        // Both files convert, including the oddly named one, and the command line exits 0.
        QTest::newRow("all good") << QStringList{"good.png", "[odd] 50% -name.png"} << 2 << 0
                                  << "2 of 2 files converted." << 0;
        // Neither of the other two decodes: one is text and one is cut short. Only good.png
        // converts, and the command line exits 1.
        QTest::newRow("broken and truncated") << QStringList{"good.png", "broken.png", "cut.png"} << 1 << 2
                                              << "1 of 3 files converted, 2 failed." << 1;
        // missing.png does not exist in the test folder, and notes.txt is no picture. Each counts
        // as one failed file.
        QTest::newRow("missing and no image") << QStringList{"missing.png", "notes.txt", "good.png"} << 1 << 2
                                              << "1 of 3 files converted, 2 failed." << 1;
        // With one file, the report uses the singular "file" and nothing converts.
        QTest::newRow("only missing")
            << QStringList{"missing.png"} << 0 << 1 << "0 of 1 file converted, 1 failed." << 1;
        // The two-page PDF counts as one converted file, next to good.png; the cut file fails.
        QTest::newRow("pdf among pictures") << QStringList{"doc.pdf", "good.png", "cut.png"} << 2 << 1
                                            << "2 of 3 files converted, 1 failed." << 1;
        // A folder without images is no failed file, but --convert did not
        // do all it was asked.
        QTest::newRow("empty folder only noted")
            << QStringList{"empty", "good.png"} << 1 << 0 << "1 of 1 file converted." << 1;
        // A path given twice becomes one row: total 1, and an exit code of 0.
        QTest::newRow("a file given twice")
            << QStringList{"good.png", "good.png"} << 1 << 0 << "1 of 1 file converted." << 0;
        // What an argument with bytes that are not UTF-8 decodes to.
        QTest::newRow("a name not UTF-8") << QStringList{QStringLiteral("\uFFFD.png"), "good.png"} << 1 << 1
                                          << "1 of 2 files converted, 1 failed." << 1;
    }

    void mixedLists()
    {
        QFETCH(QStringList, paths);
        QFETCH(int, converted);
        QFETCH(int, failed);
        QFETCH(QString, report);
        QFETCH(int, exitCode);

        // Each data row writes into its own folder named by its tag: the window run into /session
        // and the command line into /cli. The output sums below then see only this row's files.
        const QString out = m_files.path() + QStringLiteral("/out-") + QTest::currentDataTag();
        const QString before = QDir::currentPath();
        // Take is given relative names, so the test folder is made current only around it. The old
        // folder is restored straight after, and the later run relies on Take having resolved the
        // names while it was current.
        QVERIFY(QDir::setCurrent(m_files.path()));
        TFileListModel list;
        TConversionSession session(list);
        session.Take(paths);
        QDir::setCurrent(before);
        TStartResult result;
        QVERIFY(runToEnd(session, result, out + QStringLiteral("/session")));
        QCOMPARE(result, TStartResult::Started);
        // Once runToEnd has returned true, the session must no longer report that it is running.
        QVERIFY(!session.IsRunning());

        const TSessionCounts counts = session.Counts();
        QCOMPARE(counts.Converted, converted);
        QCOMPARE(counts.Failed, failed);
        QCOMPARE(counts.Cancelled, 0);
        // In these lists every row ends converted, failed or cancelled. None is skipped or left
        // alone, so the three counts make up the total.
        QCOMPARE(counts.Converted + counts.Failed + counts.Cancelled, counts.Total);
        QCOMPARE(withoutSizes(session.Report()), report);
        // Summary is the window's line. Only its start, such as "Success 1 · Fail 2 · ", is
        // checked. On a mismatch, the message shows the whole line.
        QVERIFY2(session.Summary().startsWith(
                     QStringLiteral("Success %1 \u00B7 Fail %2 \u00B7 ").arg(converted).arg(failed)),
                 qPrintable(session.Summary()));
        // Sizes before and after: each converted row's on hover, the totals
        // (the sums of the files on the disk) in both summaries.
        qint64 bytesIn = 0;
        // BytesIn must equal the sum of the source sizes of the Success rows only, read from the
        // disk now. Each such row's tooltip must start with that size and an arrow.
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.state(row) != TRowState::Success)
                continue;
            const qint64 size = QFileInfo(list.fileInfo(row).FileName).size();
            bytesIn += size;
            const QString tip = list.data(list.index(row, 0), Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(SizeText(size) + QStringLiteral(" \u2192 ")), qPrintable(tip));
        }
        qint64 bytesOut = 0;
        // A recursive walk: every file under the session folder is summed, whatever name or
        // subfolder it got.
        QDirIterator written(out + QStringLiteral("/session"), QDir::Files, QDirIterator::Subdirectories);
        while (written.hasNext())
            bytesOut += QFileInfo(written.next()).size();
        QCOMPARE(counts.BytesIn, bytesIn);
        QCOMPARE(counts.BytesOut, bytesOut);
        // The size text is looked for only when something converted.
        if (converted > 0) {
            QVERIFY(session.Summary().contains(SizesText(bytesIn, bytesOut)));
            // Report must end with the English size text and the full stop, which is the part
            // withoutSizes strips. Summary is checked with SizesText called without a language.
            QVERIFY(session.Report().endsWith(SizesText(bytesIn, bytesOut, QStringLiteral("en")) + '.'));
        }

        // "--" ends option parsing, so every path after it is taken as a path, even one that
        // starts with a dash.
        QStringList arguments{QStringLiteral("--convert"), QStringLiteral("png"), QStringLiteral("--out"),
                              out + QStringLiteral("/cli"), QStringLiteral("--")};
        const CliRun cli = runCommandLine(arguments + paths, m_files.path());
        // The command line's last output line, with sizes stripped, must read exactly like the
        // window's report for the same paths.
        QCOMPARE(withoutSizes(cli.lastLine), report);
        QCOMPARE(cli.exitCode, exitCode);
    }

    // Cancelled midway: the unfinished rows are Ready and counted as
    // cancelled; a start goes on with them only.
    void cancelledMidway()
    {
        const QString dir = m_files.path() + QStringLiteral("/slow/");
        writeNoise(dir + "n0.png");
        QStringList paths{dir + "n0.png"};
        // Four copies of n0.png, so all five rows are the same picture and take about equally
        // long.
        for (int i = 1; i < 5; ++i) {
            QVERIFY(QFile::copy(dir + "n0.png", dir + QStringLiteral("n%1.png").arg(i)));
            paths << dir + QStringLiteral("n%1.png").arg(i);
        }
        TFileListModel list;
        TConversionSession session(list);
        session.Take(paths);
        TStartResult result;
        // One worker and cancelAfter 1: Cancel comes as the first row finishes. The counts below
        // expect exactly one converted and four left.
        QVERIFY(runToEnd(session, result, std::nullopt, 1, 1));
        TSessionCounts counts = session.Counts();
        QCOMPARE(counts.Total, 5);
        QCOMPARE(counts.Converted, 1);
        QCOMPARE(counts.Failed, 0);
        QCOMPARE(counts.Cancelled, 4);
        QVERIFY2(
            session.Summary().startsWith(QStringLiteral("Success 1 \u00B7 Fail 0 \u00B7 Cancel 4 \u00B7 ")),
            qPrintable(session.Summary()));
        // An interrupted run says "not converted (interrupted)" for the rows left, after the
        // converted count.
        QCOMPARE(withoutSizes(session.Report()), QStringLiteral("1 of 5 files converted, 4 not converted (interrupted)."));
        QCOMPARE(session.CancelNote(), QStringLiteral("Cancelled \u00B7 4 files left"));
        int ready = 0;
        // Cancelled rows go back to Ready rather than to an end state, which lets the next start
        // take them again.
        for (int i = 0; i < list.rowCount(); ++i)
            ready += list.state(i) == TRowState::Ready ? 1 : 0;
        QCOMPARE(ready, 4);

        // The second start cancels nothing, so it runs to the end.
        QVERIFY(runToEnd(session, result, std::nullopt));
        counts = session.Counts();
        // Total now counts only the four Ready rows. The row converted in the first run is counted
        // as LeftAlone, not as converted again.
        QCOMPARE(counts.Total, 4);
        QCOMPARE(counts.Converted, 4);
        QCOMPARE(counts.LeftAlone, 1);
        QCOMPARE(session.CancelNote(), QString());
        // One output per source: the first run's are not made again.
        QCOMPARE(testutil::entriesBelow(dir).filter(QStringLiteral(" (1).png")).size(), 5);
        QCOMPARE(testutil::entriesBelow(dir).size(), 10);
    }

    // Rows whose outputs are there count as skipped, apart from converted
    // and failed ones, in both summaries; the counts add up.
    void skippedRows()
    {
        const QString dir = m_files.path() + QStringLiteral("/again/");
        writePng(dir + "a.png");
        writePng(dir + "b [1].png");
        writeBytes(dir + "broken.png", "not yet");
        TFileListModel list;
        TConversionSession session(list);
        // Take gets the folder, so its three files become rows.
        session.Take({dir});
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("JPG"));
        // Skip: a row whose output name already exists is not converted.
        options.Existing = TExistingPolicy::Skip;
        // Wraps one run. A failing QCOMPARE or QVERIFY inside the lambda returns from the lambda
        // only, not from the test slot.
        const auto runOnce = [&] {
            QSignalSpy finished(&session, &TConversionSession::Finished);
            QCOMPARE(session.StartAll(options, std::nullopt), TStartResult::Started);
            QVERIFY(finished.wait(120000));
        };
        // First run: a.jpg and "b [1].jpg" are written, and broken.png fails, so Converted is 2.
        runOnce();
        QCOMPARE(session.Counts().Converted, 2);

        // Removing a.jpg leaves only b's output in place. The second run therefore converts a
        // again and skips b.
        QVERIFY(QFile::remove(dir + "a.jpg"));
        runOnce();
        const TSessionCounts counts = session.Counts();
        // Total 3 = 1 converted + 1 skipped + 1 failed. Skipped rows count in the total but not as
        // converted.
        QCOMPARE(counts.Total, 3);
        QCOMPARE(counts.Converted, 1);
        QCOMPARE(counts.OutputExisted, 1);
        QCOMPARE(counts.Failed, 1);
        QCOMPARE(counts.Cancelled, 0);
        QVERIFY2(
            session.Summary().startsWith(QStringLiteral("Success 1 \u00B7 Fail 1 \u00B7 Skipped 1 \u00B7 ")),
            qPrintable(session.Summary()));
        QCOMPARE(withoutSizes(session.Report()),
                 QStringLiteral("1 of 3 files converted, 1 skipped (output exists), 1 failed."));
        QStringList states;
        for (int i = 0; i < list.rowCount(); ++i) {
            // Rows are listed as "title: status" and sorted, so the comparison does not depend on
            // row order. Skipped rows must also give the reason in their status tooltip.
            states << list.fileInfo(i).Title + QStringLiteral(": ") + list.status(i);
            if (list.state(i) == TRowState::Skipped)
                QCOMPARE(list.data(list.index(i, TFileListModel::ColumnStatus), Qt::ToolTipRole).toString(),
                         QStringLiteral("output exists"));
        }
        states.sort();
        QCOMPARE(states, (QStringList{"a.png: Success", "b [1].png: Skipped", "broken.png: Fail"}));
        // No " (1)" name appears, so Skip never wrote next to an existing output.
        QCOMPARE(testutil::entriesBelow(dir),
                 (QStringList{"a.jpg", "a.png", "b [1].jpg", "b [1].png", "broken.png"}));
    }

    // Files named as outputs of other rows (an earlier run's, beside their
    // sources) are rows of their own that are never converted: state Output
    // with the source in the tooltip, counted apart in both summaries. Only
    // names in the output format count, and page names only for a source
    // that writes page files; files given by themselves are judged alike.
    void outputsOfOtherRows()
    {
        const QString dir = m_files.path() + QStringLiteral("/outputs/");
        const QString given = m_files.path() + QStringLiteral("/outputs-given/");
        // PNG pictures under every name: what counts is the name.
        const auto write = [](const QString &path) {
            writePng(path + ".png");
            QVERIFY(QFile::rename(path + ".png", path));
        };
        // These nine files plus the two given ones make the 11 rows checked below.
        for (const char *name : {"a.jpg", "a.webp", "a (3).webp", "b.webp", "b (1).webp", "c.png", "c-001.webp",
                                 "d.jpg", "d.png"})
            write(dir + QLatin1String(name));
        write(given + "x.jpg");
        write(given + "x.webp");
        TFileListModel list;
        TConversionSession session(list);
        // The given files come with the webp before the jpg. The result below still makes x.webp
        // the output, so the order given does not decide it.
        session.Take({dir, given + "x.webp", given + "x.jpg"});
        QCOMPARE(list.rowCount(), 11);

        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("WEBP"));
        // Connected before StartAll, so every OutputFound emission is counted. Four are expected,
        // one per Output row.
        QSignalSpy found(&session, &TConversionSession::OutputFound);
        QSignalSpy finished(&session, &TConversionSession::Finished);
        QCOMPARE(session.StartAll(options, std::nullopt), TStartResult::Started);
        QVERIFY(finished.wait(120000));

        // Reads a row's status-column tooltip. For Output rows it names the source.
        const auto tooltip = [&list](int row) {
            return list.data(list.index(row, TFileListModel::ColumnStatus), Qt::ToolTipRole).toString();
        };
        QStringList states;
        int aWebp = -1;
        for (int i = 0; i < list.rowCount(); ++i) {
            const QString &title = list.fileInfo(i).Title;
            states << title + QStringLiteral(": ") + list.status(i) +
                          (list.state(i) == TRowState::Output ? " (" + tooltip(i) + ")" : QString());
            // Remembers the row of a.webp for the language check further down.
            if (title == QLatin1String("a.webp"))
                aWebp = i;
        }
        states.sort();
        // a.webp and "a (3).webp" both count as outputs of a.jpg. b.webp is a source, and its
        // earlier output is "b (1).webp". c-001.webp stays a source because c.png writes no page
        // files. d.jpg and d.png both convert, since neither has a WEBP name.
        QCOMPARE(states, (QStringList{"a (3).webp: Output (Output of a.jpg)", "a.jpg: Success",
                                      "a.webp: Output (Output of a.jpg)", "b (1).webp: Output (Output of b.webp)",
                                      "b.webp: Success", "c-001.webp: Success", "c.png: Success", "d.jpg: Success",
                                      "d.png: Success", "x.jpg: Success", "x.webp: Output (Output of x.jpg)"}));
        QCOMPARE(found.size(), 4);
        const TSessionCounts counts = session.Counts();
        // Total counts only the seven sources that ran. The four Output rows are counted in
        // OutputsFound instead.
        QCOMPARE(counts.Total, 7);
        QCOMPARE(counts.Converted, 7);
        QCOMPARE(counts.OutputsFound, 4);
        QVERIFY2(session.Summary().startsWith(QStringLiteral("Success 7 \u00B7 Fail 0 \u00B7 Output 4 \u00B7 ")),
                 qPrintable(session.Summary()));
        QCOMPARE(withoutSizes(session.Report()), QStringLiteral("7 of 7 files converted, 4 left alone (outputs of other sources)."));
        // The earlier outputs stayed as they were; each source got one more.
        QCOMPARE(testutil::entriesBelow(given), (QStringList{"x (1).webp", "x.jpg", "x.webp"}));
        // The tooltip is worded when shown, in the language in force.
        SetCurrentLanguage(QStringLiteral("fr"));
        // Switched to French just for reading the tooltip, then back to English at once, so later
        // text checks read English.
        const QString french = tooltip(aWebp);
        SetCurrentLanguage(QStringLiteral("en"));
        QCOMPARE(french, QStringLiteral("Résultat de la conversion de a.jpg"));

        // Into an output folder the files beside the sources are sources.
        QCOMPARE(session.StartAll(options, m_files.path() + QStringLiteral("/outputs-out")), TStartResult::Started);
        QVERIFY(finished.wait(120000));
        QCOMPARE(session.Counts().OutputsFound, 0);
        // With an output folder, all 11 rows are sources and all convert.
        QCOMPARE(session.Counts().Converted, 11);
    }

    // Retry: only the failed rows run again.
    void retryFailed()
    {
        const QString dir = m_files.path() + QStringLiteral("/retry/");
        writePng(dir + "a.png");
        writeBytes(dir + "b.png", "not yet");
        TFileListModel list;
        TConversionSession session(list);
        session.Take({dir + "a.png", dir + "b.png"});
        TStartResult result;
        // First run: a.png converts and b.png, which holds text, fails.
        QVERIFY(runToEnd(session, result, std::nullopt));
        QCOMPARE(session.Counts().Failed, 1);

        // b.png is made a real picture before the retry, so the retried row can succeed.
        writePng(dir + "b.png");
        QSignalSpy finished(&session, &TConversionSession::Finished);
        // The retry gets default options. Total 1 shows that only the failed row ran, and a.png's
        // row is counted as LeftAlone.
        QCOMPARE(session.RetryFailed(ConversionOptions(), std::nullopt), TStartResult::Started);
        QVERIFY(finished.wait(120000));
        const TSessionCounts counts = session.Counts();
        QCOMPARE(counts.Total, 1);
        QCOMPARE(counts.Converted, 1);
        QCOMPARE(counts.LeftAlone, 1);
        // With no output folder, ResultFolder is the folder of the sources, given without a
        // trailing slash.
        QCOMPARE(session.ResultFolder() + QLatin1Char('/'), dir);
        // No failed rows are left, so a further retry has nothing to do.
        QCOMPARE(session.RetryFailed(ConversionOptions(), std::nullopt), TStartResult::NothingToDo);
    }

    void outputFolder_data()
    {
        QTest::addColumn<QString>("folder"); // below the test folder; "-" for a blank name
        QTest::addColumn<bool>("made");
        // A nested folder with a space and a non-ASCII letter is created as needed.
        QTest::newRow("nested, made") << "new/deep er/ü" << true;
        // blocker is a file, so no folder can be made below it.
        QTest::newRow("under a file") << "blocker/sub" << false;
        QTest::newRow("blank") << "-" << false;
    }

    void outputFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, made);
        const QString dir = m_files.path() + QStringLiteral("/folders/");
        writeBytes(dir + "blocker", "a file");
        writePng(dir + "p.png");
        // The "-" tag selects a name of two spaces. Every other row goes below the test folder.
        const QString wanted = folder == QLatin1String("-") ? QStringLiteral("  ") : dir + folder;
        TFileListModel list;
        TConversionSession session(list);
        session.Take({dir + "p.png"});
        TStartResult result;
        // A refused folder gives BadOutputFolder without starting, so runToEnd returns at once and
        // the row stays Ready.
        QVERIFY(runToEnd(session, result, wanted));
        QCOMPARE(result, made ? TStartResult::Started : TStartResult::BadOutputFolder);
        QCOMPARE(list.state(0), made ? TRowState::Success : TRowState::Ready);
        // The output keeps the source name p.png, since it lands in another folder.
        if (made)
            QVERIFY(QFile::exists(wanted + QStringLiteral("/p.png")));
    }

    // Sources that could end up under one output name share a key; others
    // do not. The key's part is the same in every process (a fixed hash).
    void outputGroups_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("folder"); // the output folder, empty: next to the sources
        QTest::addColumn<bool>("same");
        // Same folder and stem, different extensions: one group.
        QTest::newRow("two extensions") << "/a/x.png"
                                        << "/a/x.jpg"
                                        << "" << true;
        // A " (1)" suffix does not separate a name from its plain stem.
        QTest::newRow("a (1) name") << "/a/x (1).png"
                                    << "/a/x.gif"
                                    << "" << true;
        // A PDF's page name doc-001 groups with doc.pdf itself.
        QTest::newRow("a PDF's page name") << "/a/doc-001.png"
                                           << "/a/doc.pdf"
                                           << "" << true;
        // Stems are compared without regard to letter case.
        QTest::newRow("letter case") << "/a/X.png"
                                     << "/a/x.tif"
                                     << "" << true;
        // With outputs next to the sources, different folders keep the same name apart.
        QTest::newRow("two folders beside") << "/a/x.png"
                                            << "/b/x.png"
                                            << "" << false;
        // Into one output folder, the source folders no longer keep equal stems apart.
        QTest::newRow("two folders into one") << "/a/x.png"
                                              << "/b/x.png"
                                              << "/out/" << true;
        QTest::newRow("other stems") << "/a/x.png"
                                     << "/a/y.png"
                                     << "/out/" << false;
        // Only the last extension is dropped: x.y.png has the stem x.y, not x.
        QTest::newRow("dotted stem") << "/a/x.y.png"
                                     << "/a/x.png"
                                     << "" << false;
    }

    void outputGroups()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, folder);
        QFETCH(bool, same);
        TFileInfo a, b;
        a.FileName = first;
        b.FileName = second;
        // Only the equality of the two keys is checked, never their text.
        QCOMPARE(OutputGroupKey(a, folder, false) == OutputGroupKey(b, folder, false), same);
    }

    void stableShards()
    {
        // 64-bit FNV-1a of "abc" is 0xe71fa2190541574b.
        QCOMPARE(ShardOfKey(QStringLiteral("abc"), 1000), int(0xe71fa2190541574bULL % 1000) + 1);
        // With one part, every key lands in part 1.
        QCOMPARE(ShardOfKey(QStringLiteral("abc"), 1), 1);
        int counts[3] = {0, 0, 0};
        for (int i = 0; i < 300; ++i)
            ++counts[ShardOfKey(QStringLiteral("/photos/p%1").arg(i), 3) - 1];
        for (int count : counts)
            QVERIFY2(count > 60, qPrintable(QString::number(count))); // spread over every part
    }
};

// Runs the tests with a core application and no GUI; QImage works without one.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
