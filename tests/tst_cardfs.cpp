// Writing onto a camera card: a FAT or exFAT image, mounted for the test,
// whose names ignore case and which has no hard links. Needs root and a loop
// device; skipped otherwise.

#include "platform.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Runs a system tool; its exit code (-1 when it did not run), with what it
// printed in output.
int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        if (output)
            *output = program + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitCode();
}

QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

class TestCardFs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_mount;      // the card's root, with a trailing '/'; empty when not mounted
    QString m_loopDevice; // the loop device set up for a FUSE mount, detached at the end
    QString m_kind;       // "vfat", "exfat" or "exfat-fuse"

    // Mounts a fresh image by the kernel's FAT or exFAT, else by exFAT
    // through FUSE; the reason why not when none works.
    QString mountCard()
    {
        const QString image = m_dir.filePath(QStringLiteral("card.img"));
        const QString mount = m_dir.filePath(QStringLiteral("card"));
        QDir().mkpath(mount);
        QString output, why;
        for (const QString &kind :
             {QStringLiteral("vfat"), QStringLiteral("exfat"), QStringLiteral("exfat-fuse")}) {
            QFile::remove(image);
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20))
                return QStringLiteral("no room for the card image");
            file.close();
            const QString mkfs =
                kind == QLatin1String("vfat") ? QStringLiteral("mkfs.vfat") : QStringLiteral("mkfs.exfat");
            if (runTool(mkfs, {image}, &output) != 0) {
                why += kind + QStringLiteral(": ") + output + QLatin1Char('\n');
                continue;
            }
            int code = -1;
            if (kind == QLatin1String("exfat-fuse")) {
                if (runTool(QStringLiteral("losetup"),
                            {QStringLiteral("-f"), QStringLiteral("--show"), image}, &output) == 0) {
                    m_loopDevice = output;
                    code = runTool(QStringLiteral("mount.exfat-fuse"), {m_loopDevice, mount}, &output);
                }
            } else {
                code = runTool(
                    QStringLiteral("mount"),
                    {QStringLiteral("-t"), kind, QStringLiteral("-o"), QStringLiteral("loop"), image, mount},
                    &output);
            }
            if (code == 0) {
                m_mount = mount + QLatin1Char('/');
                m_kind = kind;
                return QString();
            }
            why += kind + QStringLiteral(": ") + output + QLatin1Char('\n');
            detachLoop();
        }
        return QStringLiteral("no FAT or exFAT image could be mounted:\n") + why.trimmed();
    }

    void detachLoop()
    {
        if (!m_loopDevice.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loopDevice});
        m_loopDevice.clear();
    }

    // The card's DCIM folder, emptied.
    QString freshDcim()
    {
        QDir dcim(m_mount + QStringLiteral("DCIM"));
        dcim.removeRecursively();
        QDir().mkpath(dcim.path());
        return dcim.path() + QLatin1Char('/');
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("home/cache")));
        return env;
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString why = mountCard();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        qInfo("card: %s", qPrintable(m_kind));
        // What the card is for: one file under two spellings.
        writeFile(m_mount + QStringLiteral("Probe.TXT"), "x");
        QVERIFY(QFileInfo::exists(m_mount + QStringLiteral("probe.txt")));
        QFile::remove(m_mount + QStringLiteral("Probe.TXT"));
    }

    void cleanupTestCase()
    {
        if (!m_mount.isEmpty()) {
            QString output;
            if (runTool(QStringLiteral("umount"), {m_mount}, &output) != 0)
                qWarning("umount: %s", qPrintable(output));
        }
        detachLoop();
    }

    // The program converting the card's photos in their own folder; with a
    // decoy, the photos alone, beside a file already named like the first
    // output (in the folder it would be one more photo).
    void convertInPlace_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("withDecoy");
        QTest::addColumn<QStringList>("written"); // outputs this run made
        const QString first = QStringLiteral("IMG_0001 (1).jpg");
        const QString second = QStringLiteral("IMG_0002 (1).jpg");
        for (const char *policy : {"overwrite", "skip", "rename"})
            QTest::addRow("%s", policy) << policy << false << QStringList{first, second};
        QTest::newRow("overwrite, decoy") << "overwrite" << true << QStringList{first, second};
        QTest::newRow("skip, decoy") << "skip" << true << QStringList{second};
        QTest::newRow("rename, decoy")
            << "rename" << true << QStringList{QStringLiteral("IMG_0001 (2).jpg"), second};
    }

    void convertInPlace()
    {
        QFETCH(QString, policy);
        QFETCH(bool, withDecoy);
        QFETCH(QStringList, written);
        if (const QString why = testutil::imageToolSkipReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString dcim = freshDcim();
        const QStringList sources{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")};
        QHash<QString, QByteArray> hashes;
        for (const QString &name : sources) {
            QImage photo(300, 200, QImage::Format_RGB32);
            photo.fill(QColor(40, 120, 200));
            QVERIFY(photo.save(dcim + name, "JPG"));
            hashes.insert(name, hashOf(dcim + name));
        }
        const QString decoy = QStringLiteral("IMG_0001 (1).jpg");
        QStringList arguments{QStringLiteral("--convert"),  QStringLiteral("jpg"),
                              QStringLiteral("--width"),    QStringLiteral("100"),
                              QStringLiteral("--existing"), policy};
        if (withDecoy) {
            writeFile(dcim + decoy, "not from this run");
            for (const QString &name : sources)
                arguments << QStringLiteral("DCIM/") + name;
        } else {
            arguments << QStringLiteral("DCIM");
        }

        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(m_mount);
        process.start(testutil::binFolder() + testutil::exeName(QStringLiteral("zarvelo")), arguments);
        QVERIFY(process.waitForFinished(300000));
        const QString printed =
            QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 qPrintable(printed));

        // The folder's entries, spelled as the card lists them, first: a
        // source replaced under another spelling may still read as before
        // through a name the system has cached. Nothing else either: no
        // scratch file left behind.
        QStringList expected = sources + written;
        if (withDecoy)
            expected << decoy;
        expected.removeDuplicates();
        expected.sort(Qt::CaseInsensitive);
        QStringList found = QDir(dcim).entryList(QDir::Files | QDir::Hidden);
        found.sort(Qt::CaseInsensitive);
        QVERIFY2(found == expected, qPrintable(QStringLiteral("found: ") + found.join(QStringLiteral(", ")) +
                                               QLatin1Char('\n') + printed));
        for (const QString &name : sources)
            QVERIFY2(hashOf(dcim + name) == hashes.value(name),
                     qPrintable(name + QStringLiteral(" changed\n") + printed));
        for (const QString &name : written) {
            // Whole: the picture reads, at the asked width, and its data ends.
            const QByteArray bytes = bytesOf(dcim + name);
            QVERIFY2(bytes.endsWith("\xff\xd9"),
                     qPrintable(name + QStringLiteral(" is not whole\n") + printed));
            QCOMPARE(QImage::fromData(bytes).width(), 100);
        }
        if (withDecoy)
            QCOMPARE(bytesOf(dcim + decoy) == "not from this run", !written.contains(decoy));
    }

    // Moving onto the card, where neither a hard link nor a rename that
    // refuses to replace is to be had.
    void moveWithoutReplacing_data()
    {
        QTest::addColumn<QString>("existing"); // a file already on the card; empty for none
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("outcome");
        QTest::newRow("name free") << QString() << "b.bin" << int(TMoveOutcome::Moved);
        QTest::newRow("name taken") << "b.bin"
                                    << "b.bin" << int(TMoveOutcome::NameTaken);
        QTest::newRow("taken in another case") << "B.BIN"
                                               << "b.bin" << int(TMoveOutcome::NameTaken);
        // The card has room for less than the file: the copy is given up.
        QTest::newRow("card full") << "filler"
                                   << "b.bin" << int(TMoveOutcome::Full);
    }

    void moveWithoutReplacing()
    {
        QFETCH(QString, existing);
        QFETCH(QString, target);
        QFETCH(int, outcome);
        const QString folder = freshDcim();
        const QByteArray data = QByteArray(3 << 20, 'd') + "end";
        writeFile(folder + QStringLiteral("a.bin"), data);
        if (existing == QLatin1String("filler")) {
            QFile filler(folder + existing);
            const qint64 room = QStorageInfo(folder).bytesAvailable() - (1 << 20);
            QVERIFY(room > 0 && filler.open(QIODevice::WriteOnly));
            const QByteArray chunk = "earlier" + QByteArray((1 << 20) - 7, '\0');
            for (qint64 left = room; left > 0; left -= chunk.size())
                QVERIFY(filler.write(chunk.left(qMin(left, qint64(chunk.size())))) > 0);
            QVERIFY(filler.flush());
        } else if (!existing.isEmpty()) {
            writeFile(folder + existing, "earlier");
        }
        QString error;
        QCOMPARE(int(MoveWithoutReplacing(folder + QStringLiteral("a.bin"), folder + target, &error)),
                 outcome);
        if (outcome == int(TMoveOutcome::Moved)) {
            QCOMPARE(bytesOf(folder + target), data);
            QVERIFY(!QFileInfo::exists(folder + QStringLiteral("a.bin")));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{target});
        } else {
            QVERIFY(bytesOf(folder + existing).startsWith("earlier"));
            QCOMPARE(bytesOf(folder + QStringLiteral("a.bin")), data);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestCardFs)
#include "tst_cardfs.moc"
