// The lists of formats, input types and options kept outside the program's
// tables (desktop entry, metainfo, installer, man page, translations) agree
// with those tables.

#include "formats.h"
#include "settings.h"
#include "translate.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace
{

QString projectFile(const QString &path)
{
    QFile file(QStringLiteral(":/project/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QSet<QString> tableMimeTypes()
{
    QSet<QString> types;
    for (const TInputType &type : OpenedInputTypes())
        for (const QString &mime : type.MimeTypes)
            types.insert(mime);
    return types;
}

QSet<QString> tableExtensions()
{
    QSet<QString> extensions;
    for (const TInputType &type : OpenedInputTypes())
        for (const QString &extension : type.Extensions)
            extensions.insert(QLatin1Char('.') + extension);
    return extensions;
}

// The desktop entry's MimeType list.
QSet<QString> desktopMimeTypes()
{
    const QRegularExpression line(QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption);
    const QStringList types = line.match(projectFile(QStringLiteral("packaging/example.zarvelo.Zarvelo.desktop")))
                                  .captured(1)
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return QSet<QString>(types.cbegin(), types.cend());
}

// The extensions the installer associates (its ForEachType macro).
QSet<QString> installerExtensions()
{
    const QRegularExpression entry(QStringLiteral("!insertmacro \\$\\{MACRO\\} \"(\\.[a-z]+)\""));
    QSet<QString> extensions;
    for (const QRegularExpressionMatch &match :
         entry.globalMatch(projectFile(QStringLiteral("packaging/windows/zarvelo.nsi"))))
        extensions.insert(match.captured(1));
    return extensions;
}

// The options the man page describes: the first line of each entry of its
// OPTIONS section ("--" alone, which ends the options, left out).
QSet<QString> manPageOptions()
{
    const QString page = projectFile(QStringLiteral("packaging/zarvelo.1"));
    const QString section = page.section(QStringLiteral(".SH OPTIONS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    const QStringList lines = section.split(QLatin1Char('\n'));
    const QRegularExpression name(QStringLiteral("\\\\-\\\\-([a-z\\\\-]+)"));
    QSet<QString> options;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != QLatin1String(".TP"))
            continue;
        for (const QRegularExpressionMatch &match : name.globalMatch(lines[i + 1]))
            options.insert(match.captured(1).remove(QLatin1Char('\\')));
    }
    return options;
}

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitTranslation(); }

    // The desktop and the installer offer to open exactly the table's types.
    void openedTypes()
    {
        QCOMPARE(desktopMimeTypes(), tableMimeTypes());
        QCOMPARE(installerExtensions(), tableExtensions());
    }

    // Each text that names the output formats names all of them.
    void outputFormatsNamed_data()
    {
        QTest::addColumn<QString>("text");
        const QString all = FormatCaptionsText();
        QTest::newRow("desktop entry") << projectFile(QStringLiteral("packaging/example.zarvelo.Zarvelo.desktop"));
        QTest::newRow("metainfo") << projectFile(QStringLiteral("packaging/example.zarvelo.Zarvelo.metainfo.xml"));
        QTest::newRow("man page") << projectFile(QStringLiteral("packaging/zarvelo.1"));
        QTest::newRow("package description") << projectFile(QStringLiteral("CMakeLists.txt"));
        QTest::newRow("--convert help") << OptionRow(TSettingId::Format).Help;
    }

    void outputFormatsNamed()
    {
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        QVERIFY2(text.contains(FormatCaptionsText()), qPrintable(FormatCaptionsText()));
    }

    // The unknown-format message lists every format in each language that
    // lists them.
    void unknownFormatMessage_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "ja", "zh", "ru", "it", "fr"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void unknownFormatMessage()
    {
        QFETCH(QString, language);
        const QString text = Translate(QStringLiteral("%s 는 지원하지 않는 형식입니다."), language);
        QVERIFY2(text.contains(OutputFormatCaptions().join(QStringLiteral(", "))), qPrintable(text));
    }

    // The man page describes exactly the command line's options.
    void manPageOptions()
    {
        QSet<QString> table{QStringLiteral("help"), QStringLiteral("version")};
        for (const TOption &row : OptionTable())
            if (!row.Flag.isEmpty())
                table.insert(row.Flag);
        QCOMPARE(::manPageOptions(), table);
    }
};

QTEST_GUILESS_MAIN(TestLists)
#include "tst_lists.moc"
