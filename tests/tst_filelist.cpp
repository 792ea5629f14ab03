// The file list model and AddPath: which files a path adds, under which
// texts, duplicates, links, and the removal of rows.

#include "filelist.h"
#include "platform.h"
#include "testutil.h"
#include "translate.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

// Each constant starts with its format's signature and is padded with filler, so its format can be
// found from content alone.
const QByteArray kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDRxxxx", 20);
const QByteArray kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01xxxx", 17);
const QByteArray kGif("GIF89a\x01\0\x01\0xxxxxxxx", 18);

// FileName -> Format of every row.
QMap<QString, QString> rowsOf(const TFileListModel &list)
{
    // Keyed by file name, so the keys come sorted and a name listed twice would count once.
    QMap<QString, QString> rows;
    for (int i = 0; i < list.rowCount(); ++i)
        rows.insert(list.fileInfo(i).FileName, list.fileInfo(i).Format);
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(TReasonKind)

class TestFileList : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    // m_all maps each fixture file expected in a full walk to the format its row should show.
    QString m_root; // fixture tree, without trailing '/'
    QMap<QString, QString> m_all;

  private slots:
    void initTestCase()
    {
        // Statuses and tooltips are compared with English texts, so the language is fixed first.
        InitTranslation();
        SetCurrentLanguage(QStringLiteral("en"));
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path() + QStringLiteral("/tree");
        QVERIFY(testutil::writeFile(m_root + "/a.png", kPng));
        // Hidden files and the contents of hidden folders are expected in the list, as m_all
        // shows.
        QVERIFY(testutil::writeFile(m_root + "/.hidden.jpg", kJpeg));                       // hidden file
        QVERIFY(testutil::writeFile(m_root + "/notes.txt", "plain text, no image at all")); // unsupported
        // Without an extension, this file is listed as GIF from its content alone.
        QVERIFY(testutil::writeFile(m_root + "/signature", kGif)); // signature, no extension
        // The content is not an image, but the extension alone makes the file listed as WEBP.
        QVERIFY(testutil::writeFile(m_root + "/byname.webp", "not really a webp file")); // extension only
        QVERIFY(testutil::writeFile(m_root + "/sub/b.png", kPng));
        QVERIFY(testutil::writeFile(m_root + "/.secret/c.jpg", kJpeg)); // inside a hidden folder
        QVERIFY(QDir().mkpath(m_root + "/empty"));
        m_all = {
            {m_root + "/a.png", "PNG"},     {m_root + "/.hidden.jpg", "JPG"},
            {m_root + "/signature", "GIF"}, {m_root + "/byname.webp", "WEBP"},
            {m_root + "/sub/b.png", "PNG"}, {m_root + "/.secret/c.jpg", "JPG"},
        };
    }

    void intake_data()
    {
        QTest::addColumn<QStringList>("paths"); // "@" stands for the fixture root
        QTest::addColumn<QStringList>("expected");

        const QStringList all{"@/a.png",       "@/.hidden.jpg", "@/signature",
                              "@/byname.webp", "@/sub/b.png",   "@/.secret/c.jpg"};
        QTest::newRow("folder") << QStringList{"@"} << all;
        QTest::newRow("folder with trailing separator") << QStringList{"@/"} << all;
        // The same folder given with and without the separator adds each file once.
        QTest::newRow("same folder twice") << QStringList{"@", "@/"} << all;
        QTest::newRow("folder then one of its files") << QStringList{"@", "@/sub/b.png"} << all;
        QTest::newRow("file then its folder") << QStringList{"@/sub/b.png", "@"} << all;
        QTest::newRow("subfolder") << QStringList{"@/sub"} << QStringList{"@/sub/b.png"};
        QTest::newRow("unsupported file") << QStringList{"@/notes.txt"} << QStringList{};
        QTest::newRow("empty folder") << QStringList{"@/empty"} << QStringList{};
        // A missing file is still listed when its extension is supported, with the format taken
        // from that extension.
        QTest::newRow("missing file with supported extension")
            << QStringList{"@/gone.png"} << QStringList{"@/gone.png"};
        // With neither an extension nor content to read, a missing path adds nothing.
        QTest::newRow("missing file without extension") << QStringList{"@/gone"} << QStringList{};
        // Paths are compared as exact text, so both spellings are kept.
        QTest::newRow("case variants are different texts")
            << QStringList{"@/Gone.PNG", "@/gone.png"} << QStringList{"@/Gone.PNG", "@/gone.png"};
        QTest::newRow("empty path") << QStringList{""} << QStringList{};
    }

    void intake()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);

        TFileListModel list;
        // replace turns every '@' into the fixture root.
        for (const QString &path : std::as_const(paths))
            AddPath(list, QString(path).replace('@', m_root));

        QStringList want;
        for (const QString &path : std::as_const(expected))
            want << QString(path).replace('@', m_root);
        QStringList got;
        for (int i = 0; i < list.rowCount(); ++i)
            got << list.fileInfo(i).FileName;
        // Checked before sorting: a path listed twice would make the set smaller than the list.
        QCOMPARE(QStringList(got).size(), QSet<QString>(got.begin(), got.end()).size()); // no duplicates
        got.sort();
        want.sort();
        QCOMPARE(got, want);

        for (int i = 0; i < list.rowCount(); ++i) {
            const TFileInfo &info = list.fileInfo(i);
            // A trailing separator on the given folder must not lead to a doubled separator in the
            // listed paths; only the part after the root is checked.
            QVERIFY2(!info.FileName.mid(m_root.size()).contains("//"), qPrintable(info.FileName));
            QCOMPARE(info.Title, info.FileName.section('/', -1));
            // Missing files are not in m_all, and the only ones these rows list are named .png,
            // hence PNG.
            if (m_all.contains(info.FileName))
                QCOMPARE(info.Format, m_all.value(info.FileName));
            else
                QCOMPARE(info.Format, QStringLiteral("PNG"));
            // Columns 0, 1 and 2 show the title, the format and the status text.
            QCOMPARE(list.status(i), QStringLiteral("Ready"));
            QCOMPARE(list.data(list.index(i, 0)).toString(), info.Title);
            QCOMPARE(list.data(list.index(i, 1)).toString(), info.Format);
            QCOMPARE(list.data(list.index(i, 2)).toString(), QStringLiteral("Ready"));
        }
    }

    // Links: one back to an ancestor is not walked again; one to a sibling
    // adds nothing either: each file is listed once, under the path without
    // the link, whichever entry the folder lists first.
    void folderLinks()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/r";
        QVERIFY(testutil::writeFile(root + "/x.png", kPng));
        QVERIFY(testutil::writeFile(root + "/inner/y.png", kPng));
        QVERIFY(testutil::writeFile(root + "/other/z.png", kPng));
        // inner/up points back to the root, so a walk that followed it would never end.
        if (!testutil::makeFolderLink(root, root + "/inner/up")) // cycle to the root
            QSKIP("this system (or this user) cannot make folder links");
        QVERIFY(testutil::makeFolderLink(root + "/inner", root + "/self")); // not an ancestor of itself
        // The relative target "." resolves from the link's own folder, so other/dot points at
        // other.
        QVERIFY(testutil::makeFolderLink(".", root + "/other/dot"));        // cycle to itself

        TFileListModel list;
        AddPath(list, root);
        QStringList got = rowsOf(list).keys();
        got.sort();
        // Each file appears only under its path without a link, although self/y.png,
        // inner/up/x.png and other/dot/z.png reach the same files.
        QStringList want{root + "/x.png", root + "/inner/y.png", root + "/other/z.png"};
        want.sort();
        QCOMPARE(got, want);
    }

    void naturalNameLess_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Runs of digits compare by value, so 2 comes before 10.
        QTest::newRow("numbers by value") << "img2" << "img10";
        QTest::newRow("case ignored") << "apple" << "Banana";
        QTest::newRow("case ignored around numbers") << "IMG_2.png" << "img_10.png";
        QTest::newRow("leading zeros by value") << "IMG_1" << "Img_03";
        // Both numbers exceed 64 bits, so they must be compared without converting them to
        // integers.
        QTest::newRow("number beyond 64 bits") << "x99999999999999999999" << "x100000000000000000000";
        // At the fourth character a digit meets '_', and digits sort first.
        QTest::newRow("digit before letter") << "img10.png" << "img_1.png";
        // A name that is a prefix of another comes first.
        QTest::newRow("prefix first") << "a" << "a.png";
        QTest::newRow("extension decides a stem") << "rose.jpg" << "rose.png";
        // When the values are equal, fewer leading zeros come first, which keeps the order strict.
        QTest::newRow("tie: fewer leading zeros") << "p1" << "p01";
        // Equal when case is ignored, so the exact text decides, and 'A' is below 'a'.
        QTest::newRow("tie: exact text") << "A.png" << "a.png";
        // After folding, the first name is a prefix of the second.
        QTest::newRow("non-ASCII folded") << "\u00e9t\u00e9" << "\u00c9T\u00c9S";
    }

    // A strict order: first before second, never the other way round.
    void naturalNameLess()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The three checks prove the order is asymmetric and irreflexive, as a sort needs.
        QVERIFY(NaturalNameLess(first, second));
        QVERIFY(!NaturalNameLess(second, first));
        QVERIFY(!NaturalNameLess(first, first));
    }

    // Entries made in a scrambled order are listed in natural order, each
    // sub-folder's files where its name falls among the files.
    void folderInNaturalOrder()
    {
        QTemporaryDir dir;
        const QStringList made{"img10.png", "sub10/y.png", "a.png",     "Img_03.png", "Z.png",
                               "IMG_1.png", "sub2/x.png",  "img2.png",  "a.jpg",      "sub2/b.png"};
        for (const QString &name : made)
            QVERIFY(testutil::writeFile(dir.path() + QLatin1Char('/') + name, kPng));
        TFileListModel list;
        AddPath(list, dir.path());
        QStringList names;
        for (int i = 0; i < list.rowCount(); ++i)
            names << QDir(dir.path()).relativeFilePath(list.fileInfo(i).FileName);
        // a.jpg comes before a.png by extension, and img2, img10, IMG_1, Img_03 follow the rules
        // above. Each sub-folder's files sit where its name falls: sub2, then sub10, then Z.png,
        // with case ignored.
        QCOMPARE(names, (QStringList{"a.jpg", "a.png", "img2.png", "img10.png", "IMG_1.png", "Img_03.png",
                                     "sub2/b.png", "sub2/x.png", "sub10/y.png", "Z.png"}));
    }

    void largeFolderKeepsEveryFileOnce()
    {
        QTemporaryDir dir;
        // The files are empty and are listed by their .png names alone.
        const int count = 5000; // more than one batch of insertions
        for (int i = 0; i < count; ++i)
            QVERIFY(testutil::writeFile(dir.path() + QStringLiteral("/f%1.png").arg(i), QByteArray()));
        TFileListModel list;
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        AddPath(list, dir.path());
        // The second walk over the same folder must add nothing.
        AddPath(list, dir.path());
        QCOMPARE(list.rowCount(), count);
        QCOMPARE(rowsOf(list).size(), count);
        // Fewer than 10 insertion signals for 5000 rows means the rows went in batches, not one by
        // one.
        QVERIFY(inserted.count() < 10);
    }

    void removeRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("remove");
        QTest::addColumn<QList<int>>("kept");

        // The indices are unsorted, so removeRowsAt must order them itself.
        QTest::newRow("second and fourth of five") << 5 << QList<int>{3, 1} << QList<int>{0, 2, 4};
        // A duplicate index counts once, and indices outside 0..count-1 are ignored.
        QTest::newRow("duplicates and out of range") << 3 << QList<int>{1, 1, 7, -1} << QList<int>{0, 2};
        QTest::newRow("nothing") << 3 << QList<int>{} << QList<int>{0, 1, 2};
        QList<int> odd, even;
        for (int i = 0; i < 300; ++i)
            (i % 2 ? odd : even).append(i);
        // Every odd index of 300 gives 150 separate runs of one row each.
        QTest::newRow("many separate runs") << 300 << odd << even;
    }

    void removeRows()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, remove);
        QFETCH(QList<int>, kept);

        TFileListModel list;
        // Raw pointers are kept to check identity; the model owns the objects once they are
        // appended.
        std::vector<const TFileInfo *> infos;
        for (int i = 0; i < count; ++i) {
            auto info = std::make_unique<TFileInfo>();
            info->FileName = QStringLiteral("/f/%1.png").arg(i);
            info->Title = QStringLiteral("%1.png").arg(i);
            info->Format = QStringLiteral("PNG");
            infos.push_back(info.get());
            list.append(std::move(info));
        }
        list.removeRowsAt(remove);

        QCOMPARE(list.rowCount(), kept.size());
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(&list.fileInfo(i), infos[size_t(kept[i])]); // the same objects, untouched
        for (int i = 0; i < count; ++i)
            QCOMPARE(list.contains(QStringLiteral("/f/%1.png").arg(i)), kept.contains(i));
    }

    void clearAndAddAgain()
    {
        TFileListModel list;
        list.clear(); // on an empty list: nothing happens
        AddPath(list, m_root);
        QCOMPARE(list.rowCount(), m_all.size());
        list.clear();
        QCOMPARE(list.rowCount(), 0);
        // a.png was listed before the clear. clear must also forget the names it listed, or this
        // would count as a duplicate and add no row.
        AddPath(list, m_root + "/a.png");
        QCOMPARE(list.rowCount(), 1);
    }

    // The state shows as its status text; a failure's reason is the tooltip;
    // the tools' text is capped, keeping its end.
    void stateReasonAndHeaders()
    {
        TFileListModel list;
        AddPath(list, m_root + "/a.png");
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        // Each setState call emits one dataChanged.
        list.setState(0, TRowState::Success);
        QCOMPARE(list.status(0), QStringLiteral("Success"));
        QCOMPARE(changed.count(), 1);
        // No tooltip while the row has no reason.
        QVERIFY(!list.data(list.index(0, 2), Qt::ToolTipRole).isValid());

        const QString huge = QString(100000, QLatin1Char('x')) + QStringLiteral("the last line");
        // The reason becomes the tooltip on the name column, and the long printed text is capped.
        list.setState(0, TRowState::Fail, QStringLiteral("exit status 1: no decode delegate"), huge);
        QCOMPARE(list.data(list.index(0, 2)).toString(), QStringLiteral("Fail"));
        QCOMPARE(list.data(list.index(0, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("exit status 1: no decode delegate"));
        // The printed text is capped close to kMaxPrinted, keeping its end (the last line) rather
        // than its start.
        QVERIFY(list.printed(0).size() <= TFileListModel::kMaxPrinted + 8);
        QVERIFY(list.printed(0).endsWith(QStringLiteral("the last line")));

        // Going back to Ready clears the reason, and the tooltip with it.
        list.setState(0, TRowState::Ready);
        QVERIFY(list.reason(0).isEmpty());
        QVERIFY(!list.data(list.index(0, 0), Qt::ToolTipRole).isValid());
        // A row index out of range is ignored without error.
        list.setState(5, TRowState::Fail); // no such row

        list.setHeaderTexts({"FileName", "Type", "Status"});
        QCOMPARE(list.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
        // There are only three columns, so column 3 has no header.
        QVERIFY(!list.headerData(3, Qt::Horizontal).isValid());
    }

    // One file reached through several paths is listed once, under its path
    // without a link; the walk leaves the guard's folder and files alone.
    void onceAndGuarded_data()
    {
        QTest::addColumn<QStringList>("paths"); // "@" stands for the fixture folder
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file by two paths")
            << QStringList{"@/p/a.png", "@/p/../p/a.png"} << false << QStringList{"@/p/a.png"};
        QTest::newRow("file link then file")
            << QStringList{"@/a-link.png", "@/p/a.png"} << false << QStringList{"@/a-link.png"};
        QTest::newRow("folder with links")
            << QStringList{"@"} << false << QStringList{"@/p/a.png", "@/out/old.png", "@/written.png"};
        // The guard keeps the walk out of the out folder and away from written.png.
        QTest::newRow("guarded") << QStringList{"@"} << true << QStringList{"@/p/a.png"};
        // The skipped folder, when given directly, is still walked. written.png lies outside it.
        QTest::newRow("output folder given itself")
            << QStringList{"@/out"} << true << QStringList{"@/out/old.png"};
    }

    void onceAndGuarded()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, guarded);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path();
        testutil::writeFile(root + "/p/a.png", kPng);
        testutil::writeFile(root + "/out/old.png", kPng);
        testutil::writeFile(root + "/written.png", kPng);
        if (!testutil::makeFolderLink(root + "/p", root + "/p-link"))
            QSKIP("this system (or this user) cannot make links");
        QVERIFY(QFile::link(root + "/p/a.png", root + "/a-link.png"));

        // A default guard skips nothing.
        TIntakeGuard guard;
        if (guarded) {
            guard.SkipFolder = FolderIdentity(root + "/out");
            guard.SkipFiles.insert(root + "/written.png");
        }
        TFileListModel list;
        for (const QString &path : std::as_const(paths))
            AddPath(list, QString(path).replace('@', root), guard);
        QStringList want;
        for (const QString &path : std::as_const(expected))
            want << QString(path).replace('@', root);
        QStringList got = rowsOf(list).keys();
        want.sort();
        QCOMPARE(got, want);
    }

#ifdef Q_OS_UNIX
    // Names whose bytes are not UTF-8 cannot be opened by their decoded
    // name: each is a refused row that says so, none is dropped; the other
    // files are listed as usual.
    void undecodableNames()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // Names with bytes that are not valid UTF-8. fopen takes the raw bytes, while QFile would
        // encode a QString name.
        for (const QByteArray &name : {QByteArray("/\xff.png"), QByteArray("/caf\xe9.jpg")}) {
            QFile file;
            FILE *raw = std::fopen((root + name).constData(), "wb");
            QVERIFY(raw);
            // AutoCloseHandle makes file close raw when it goes out of scope at the end of each
            // pass.
            QVERIFY(file.open(raw, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            file.write(kPng);
        }
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/sub")));
        // A folder with such a name, made from raw bytes. It must be listed as a refused row,
        // neither walked nor dropped.
        QVERIFY(::mkdir((root + "/sub/\xfe").constData(), 0755) == 0);
        testutil::writeFile(dir.path() + "/sub/ok.png", kPng);

        TFileListModel list;
        AddPath(list, dir.path());
        QMap<QString, TReasonKind> rows;
        for (int i = 0; i < list.rowCount(); ++i)
            rows.insert(list.fileInfo(i).FileName.mid(dir.path().size()), list.fileInfo(i).Refused);
        // Undecodable bytes show up as the replacement character in the listed names.
        const QString bad(QChar::ReplacementCharacter);
        const QMap<QString, TReasonKind> want{{"/" + bad + ".png", TReasonKind::BadName},
                                              {"/caf" + bad + ".jpg", TReasonKind::BadName},
                                              {"/sub/" + bad, TReasonKind::BadName},
                                              {"/sub/ok.png", TReasonKind::None}};
        QCOMPARE(rows, want);
        // Given by itself (as a decoded argument would be), the name is refused too.
        TFileListModel single;
        // No file on disk has this decoded name, yet a name carrying the replacement character is
        // still listed, and refused.
        AddPath(single, dir.path() + "/" + bad + "x.png");
        QCOMPARE(single.rowCount(), 1);
        QCOMPARE(single.fileInfo(0).Refused, TReasonKind::BadName);
        TReason why;
        why.Kind = TReasonKind::BadName;
        // Failing the row with the refusal reason gives the English tooltip.
        single.setFailed(0, why, QString());
        QCOMPARE(single.data(single.index(0, 0), Qt::ToolTipRole).toString(),
                 QStringLiteral("the name is not valid UTF-8; rename it"));
        // QTemporaryDir cannot name these entries either.
        std::remove((root + "/\xff.png").constData());
        std::remove((root + "/caf\xe9.jpg").constData());
        // On POSIX, remove also deletes an empty folder, so this removes the sub-folder with the
        // raw name.
        std::remove((root + "/sub/\xfe").constData());
    }
#endif

    // Files found in a walk remember the walked folder; their relative folder
    // starts with its name. A file given by itself has none.
    void relativeFolder()
    {
        QTemporaryDir dir;
        // The spaces and brackets in the folder name must be kept as they are in the relative
        // folder.
        const QString top = dir.path() + QStringLiteral("/trip [1]/");
        for (const QString &path : {top + "x.png", top + "day 2/x.png", top + "day 2/deep/x.png"})
            QVERIFY(testutil::writeFile(path, kPng));
        TFileListModel list;
        AddPath(list, dir.path() + QStringLiteral("/trip [1]"));
        // This file is already listed from the walk, with the walk's Root, so its relative folder
        // still starts with the walked folder's name.
        AddPath(list, top + "x.png"); // already listed: no second row
        QMap<QString, QString> folders;
        for (int i = 0; i < list.rowCount(); ++i)
            folders.insert(list.fileInfo(i).FileName.mid(top.size()), RelativeFolderOf(list.fileInfo(i)));
        QCOMPARE(folders.value("x.png"), QStringLiteral("trip [1]"));
        QCOMPARE(folders.value("day 2/x.png"), QStringLiteral("trip [1]/day 2"));
        QCOMPARE(folders.value("day 2/deep/x.png"), QStringLiteral("trip [1]/day 2/deep"));

        // A root that names no folder of its own adds no folder level.
        TFileInfo dotted;
        // The root day 2/.. resolves to trip [1] itself, so deep/x.png gets trip [1]/deep, with no
        // level for day 2 or for the dots.
        dotted.Root = top + "day 2/../";
        dotted.FileName = dotted.Root + "deep/x.png";
        QCOMPARE(RelativeFolderOf(dotted), QStringLiteral("trip [1]/deep"));
        // Three levels up from day 2/deep is the temporary folder above trip [1]; the relative
        // folder must still not begin with "..".
        dotted.Root = top + "day 2/deep/../../..";
        dotted.Root += '/';
        dotted.FileName = dotted.Root + "x.png";
        QVERIFY(!RelativeFolderOf(dotted).startsWith(QStringLiteral("..")));

        TFileListModel single;
        AddPath(single, top + "day 2/x.png");
        // A file given directly gets an empty Root, and so an empty relative folder.
        QVERIFY(single.fileInfo(0).Root.isEmpty());
        QVERIFY(RelativeFolderOf(single.fileInfo(0)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"
