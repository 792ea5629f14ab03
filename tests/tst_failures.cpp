// What a person reads when a file fails: real failing inputs (a truncated
// file, a drawing that refers outside its folder, a picture over the image
// tool's area, an output folder that may not be written in, a full disk
// under the outputs and under the scratch folder, a cache folder that is a
// file) run through the command line, for its --json reason and its human
// line, and through a session, for the row's tooltip in English and French.
// The disks are small tmpfs mounts the test makes; without the right to
// mount, those rows are skipped with the reason.

#include "conversion.h"
#include "engine/toollimits.h"
#include "filelist.h"
#include "reasons.h"
#include "session.h"
#include "testutil.h"
#include "translate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace
{
// One setup per kind of failing input; prepare builds each of them.
enum class Setup { Truncated, OutsideReference, OverArea, ReadOnlyOutput, FullOutput, FullScratch, CacheIsFile };

// A PNG of width x height one-bit pixels, all black: small on disk, whatever
// its size in pixels.
QByteArray hugePng(quint32 width, quint32 height)
{
    // The CRC-32 PNG puts after each chunk, computed bit by bit. 0u - (c & 1u) is all ones when
    // the low bit is set and zero otherwise, so the polynomial is XORed in only then, without a
    // branch.
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    // A chunk's length counts only its data, while its CRC covers the type and the data.
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body + be32(crc(body));
    };
    // Each row is a filter byte plus one bit per pixel, rounded up to whole bytes. For a width of
    // 15000 that is 1 + 1875 = 1876 bytes, so 15000 zero rows come to over 28 million bytes that
    // compress to very little. The qsizetype cast keeps the product out of int arithmetic.
    const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    // qCompress puts a 4-byte length before its zlib stream. mid(4) drops it, leaving the bare
    // stream that IDAT holds.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows, 9).mid(4)) +
           chunk("IEND", QByteArray());
}

// Mounts a tmpfs of sizeKiB at folder; the reason when it cannot.
QString mountTmpfs(const QString &folder, int sizeKiB, bool readOnly = false)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1k%2").arg(sizeKiB).arg(readOnly ? QStringLiteral(",ro") : QString()),
                 QStringLiteral("tmpfs"), folder});
    // A mount that has not finished within 10 seconds, or exits nonzero (as it does without the
    // right to mount), gives a non-empty reason. Success gives an empty string.
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        return QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(mount.readAllStandardError());
    return QString();
}

void unmount(const QString &folder)
{
    // A lazy unmount, so the file system is detached even while files on it are still open.
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
}

// Fills the file system of folder until a write fails.
void fill(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    // Writes 4 KiB blocks until one is written short or a flush fails. The flush is needed because
    // QFile buffers writes, so a full disk may only show when the buffer is written out.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

// Unmounts what it holds when it goes (before the folder it is mounted in).
struct TMountGuard {
    // An empty Folder means nothing was mounted, and the destructor unmounts nothing.
    QString Folder;
    ~TMountGuard()
    {
        if (!Folder.isEmpty())
            unmount(Folder);
    }
};

struct TCliRun {
    // Stays -1 when the program did not finish in time.
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(TReasonKind)

class TestFailures : public QObject
{
    Q_OBJECT

    QTemporaryDir FHome;

    TCliRun runCli(const QStringList &arguments, const QString &cache, const QStringList &prefix = {}) const
    {
        // DISPLAY is removed so the program cannot reach a display. HOME and the config folder
        // point into FHome, so the real user's settings are neither read nor written.
        // XDG_CACHE_HOME is the given cache, where the program keeps its scratch files; the
        // full-scratch and cache-is-file setups depend on it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("HOME"), FHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        QProcess process;
        process.setProcessEnvironment(env);
        const QString program = testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo"));
        // A prefix is a wrapper command: its first element is run with its other elements, then
        // the program and its arguments.
        if (prefix.isEmpty())
            process.start(program, arguments);
        else
            process.start(prefix.first(), prefix.mid(1) + QStringList{program} + arguments);
        TCliRun run;
        // After two minutes the program is killed, and the run comes back with exit code -1 and no
        // output, which fails the comparisons that follow.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The folder a setup's disk is mounted at (empty: none mounted).
    QString prepare(Setup setup, const QString &root, QString &source, QString &outFolder, QString &cache)
    {
        // Every setup starts from a readable 64x48 PNG, an output folder and a cache folder under
        // root. The cases below then replace the source or change what one of the folders is.
        const QString photo = root + QStringLiteral("/photo.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(photo);
        source = photo;
        outFolder = root + QStringLiteral("/out");
        cache = root + QStringLiteral("/cache");
        QDir().mkpath(outFolder);
        QDir().mkpath(cache);
        switch (setup) {
        case Setup::Truncated: {
            const QByteArray whole = testutil::readAll(photo);
            source = root + QStringLiteral("/cut.png");
            // Only the first half of a valid PNG's bytes.
            testutil::writeFile(source, whole.left(whole.size() / 2));
            break;
        }
        case Setup::OutsideReference:
            source = root + QStringLiteral("/drawing.svg");
            // The image element refers to an absolute path outside the drawing's folder.
            testutil::writeFile(source, "<svg xmlns='http://www.w3.org/2000/svg' "
                                        "xmlns:xlink='http://www.w3.org/1999/xlink' width='20' height='20'>"
                                        "<image xlink:href='/etc/hostname' width='20' height='20'/></svg>");
            break;
        case Setup::OverArea:
            source = root + QStringLiteral("/huge.png");
            // 15000 x 15000 = 225 million pixels in a file of a few kilobytes. The row expects
            // this to exceed Engine::ImageToolLimits().Area.
            testutil::writeFile(source, hugePng(15000, 15000));
            break;
        case Setup::ReadOnlyOutput:
            // A read-only tmpfs mounted over the output folder. When the mount fails, the empty
            // return makes the row skip.
            return mountTmpfs(outFolder, 1024, true).isEmpty() ? outFolder : QString();
        case Setup::FullOutput:
            if (!mountTmpfs(outFolder, 64).isEmpty())
                return QString();
            // A 64 KiB disk, filled to the last block before the program runs.
            fill(outFolder);
            return outFolder;
        case Setup::FullScratch:
            if (!mountTmpfs(cache, 64).isEmpty())
                return QString();
            // The same for the cache folder, which runCli and the session use as scratch space.
            fill(cache);
            return cache;
        case Setup::CacheIsFile:
            // A plain file stands where the cache folder should be.
            QDir(cache).removeRecursively();
            testutil::writeFile(cache, "not a folder");
            break;
        }
        // "-" marks a setup that is ready with nothing mounted, as distinct from the empty string
        // of a failed mount.
        return QStringLiteral("-");
    }

  private slots:
    void init()
    {
        // Every test here runs the image tool, so none can run without it.
        const QString why = testutil::imageToolSkipReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // reasonsSeen switches to French. Resetting here keeps later rows and tests in English, even
    // when a comparison failed before the switch back.
    void cleanup() { SetCurrentLanguage(QStringLiteral("en")); }

    void reasonsSeen_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<TReasonKind>("kind");
        QTest::addColumn<QString>("english");

        QTest::newRow("truncated") << Setup::Truncated << TReasonKind::Damaged
                                   << "the file is damaged or truncated";
        QTest::newRow("drawing refers outside")
            << Setup::OutsideReference << TReasonKind::ReferenceOutside
            << "the drawing refers to \"/etc/hostname\", which is not a file in its folder";
        QTest::newRow("over the area") << Setup::OverArea << TReasonKind::TooLarge
                                       << QStringLiteral("the picture is too large (limit %1 pixels)")
                                              .arg(Engine::ImageToolLimits().Area);
        QTest::newRow("read-only output") << Setup::ReadOnlyOutput << TReasonKind::NoWritePermission
                                          << "no permission to write in the output folder";
        QTest::newRow("full output disk") << Setup::FullOutput << TReasonKind::NoSpace
                                          << "no space left on the disk";
        QTest::newRow("full scratch disk") << Setup::FullScratch << TReasonKind::NoSpace
                                           << "no space left on the disk";
        QTest::newRow("cache folder is a file")
            << Setup::CacheIsFile << TReasonKind::ScratchUnavailable << "the temporary folder cannot be used";
    }

    // The same reason through --json, the human line and the row's tooltip.
    void reasonsSeen()
    {
        QFETCH(Setup, setup);
        QFETCH(TReasonKind, kind);
        QFETCH(QString, english);
        QTemporaryDir dir;
        QString source, outFolder, cache;
        const QString mounted = prepare(setup, dir.path(), source, outFolder, cache);
        if (mounted.isEmpty())
            QSKIP("cannot mount a tmpfs here (the test needs root)");
        // Declared after dir, so it is destroyed first: the tmpfs is unmounted before the
        // temporary folder is removed.
        const TMountGuard guard{mounted == QLatin1String("-") ? QString() : mounted};

        const TCliRun json = runCli({"--convert", "png", "--json", "--out", outFolder, source}, cache);
        // Exit code 1 means a file failed, whereas refused options give 2, as optionsRefusedOnce
        // shows.
        QCOMPARE(json.exitCode, 1);
        // --json prints one JSON object per line, and the object for the only source is on the
        // first line.
        const QJsonObject first = QJsonDocument::fromJson(json.out.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
        QCOMPARE(first.value(QStringLiteral("reason")).toString(), english);
        const TCliRun human = runCli({"--convert", "png", "--out", outFolder, source}, cache);
        // The human output names the source, then gives the same English reason as the JSON.
        QVERIFY2(human.out.startsWith(source + QStringLiteral(": ") + english + QLatin1Char('\n')),
                 qPrintable(human.out));

        // The window's row: the same reason, in the language in force.
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        // The session reads XDG_CACHE_HOME from this process's environment. It is pointed at the
        // prepared cache for this run and restored afterwards.
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        TFileListModel list;
        TConversionSession session(list);
        QSignalSpy finished(&session, &TConversionSession::Finished);
        session.Take({source}, outFolder);
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("PNG"));
        QCOMPARE(session.StartAll(options, outFolder), TStartResult::Started);
        QVERIFY(finished.wait(120000));
        qputenv("XDG_CACHE_HOME", oldCache);
        QCOMPARE(list.state(0), TRowState::Fail);
        QCOMPARE(list.why(0).Kind, kind);
        const QModelIndex row = list.index(0, TFileListModel::ColumnName);
        // The failed row's reason is the tooltip on the name column.
        QCOMPARE(list.data(row, Qt::ToolTipRole).toString(), english);
        SetCurrentLanguage(QStringLiteral("fr"));
        // After the language switch, the tooltip is rebuilt from the stored reason. It must equal
        // ReasonText in French and differ from the English.
        QCOMPARE(list.data(row, Qt::ToolTipRole).toString(), ReasonText(list.why(0), QStringLiteral("fr")));
        QVERIFY(list.data(row, Qt::ToolTipRole).toString() != english);
    }

    // A folder its user may not write in, as that user sees it.
    void noWritePermissionAsUser()
    {
        // Root is needed to run the program as another user through setpriv, since root itself is
        // not stopped by folder permissions.
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs root and setpriv to run the program as an unprivileged user");
        QTemporaryDir dir;
        // The owner has every right, while others may only read and enter. The other user
        // therefore reaches the source but cannot create files here.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString source = dir.filePath(QStringLiteral("photo.png"));
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(source));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        // Made by root, with default permissions; the test expects the other user cannot write in
        // it.
        QVERIFY(QDir().mkpath(locked));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        // 0x7777 sets every read, write and execute flag of QFileDevice::Permissions, so the other
        // user can keep scratch files in the cache.
        QFile::setPermissions(cache, QFileDevice::Permissions(0x7777));
        const QString decoy = locked + QStringLiteral("/photo.png");
        // A file already stands where the output would go, and it must keep its content.
        testutil::writeFile(decoy, "decoy");
        const TCliRun run =
            runCli({"--convert", "png", "--json", "--out", locked, source}, cache,
                   {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups")});
        // When the wrapper cannot start the program as that user, there is nothing to check, so
        // the test skips.
        if (run.err.contains(QLatin1String("Permission denied")) && run.out.isEmpty())
            QSKIP("the program's folder cannot be reached by an unprivileged user here");
        QCOMPARE(run.exitCode, 1);
        const QJsonObject first = QJsonDocument::fromJson(run.out.section(QLatin1Char('\n'), 0, 0).toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("no permission to write in the output folder"));
        QCOMPARE(testutil::readAll(decoy), QByteArray("decoy"));
        // Nothing new is left in the locked folder, neither an output nor a temporary file.
        QCOMPARE(QDir(locked).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("photo.png")});
    }

    // An option no file could be converted with is refused before any file
    // is read: exit 2 naming the limit, and a session that starts nothing.
    void optionsRefusedOnce()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("photo.png"));
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(source));
        // 20000 is above the WEBP limit of 16383 that the message names.
        const TCliRun run = runCli({"--convert", "webp", "--width", "20000", source}, dir.filePath("cache"));
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(
                     QLatin1String("the chosen size of 20000 pixels is above the WEBP limit of 16383 pixels")),
                 qPrintable(run.err));
        // Nothing is printed on standard output, because the options are refused before any file.
        QVERIFY(run.out.isEmpty());

        TFileListModel list;
        TConversionSession session(list);
        session.Take({source}, QString());
        ConversionOptions options;
        options.SaveFormat = &OutputFormat(QStringLiteral("WEBP"));
        options.UseWidth = true;
        options.Width = 20000;
        // The session refuses the same options before it starts; std::nullopt gives it no output
        // folder.
        QCOMPARE(session.StartAll(options, std::nullopt), TStartResult::BadOptions);
        QVERIFY(!session.IsRunning());
        // The row stays Ready rather than Fail. The problem belongs to the options and is read
        // through OptionsProblem.
        QCOMPARE(list.state(0), TRowState::Ready);
        QCOMPARE(ReasonText(session.OptionsProblem(), QStringLiteral("en")),
                 QStringLiteral("the chosen size of 20000 pixels is above the WEBP limit of 16383 pixels"));
        // Only the source is in the folder, so no output was written beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.png")});
    }
};

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
