/*
 * Turns what went wrong with a file, or a notice about it, into text in one of seven languages.
 * ClassifyToolText maps an image tool's printed output to a TReasonKind through an ordered table
 * of case-insensitive patterns. CheckAgainstSource can then revise that kind by looking at the
 * source file itself: whether it exists, whether it opens, and whether its header promises more
 * pixels than the limits allow. ReasonText chooses a text's row by kind and its column by
 * language, then fills its %1-style places from the TReason's fields, using SizeText for byte
 * counts. ToolRefusedProfile separately spots a refused colour profile.
 */
#include "reasons.h"

#include "formats.h"

#include "engine/containers.h"
#include "translate.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <QRegularExpression>

#include <array>

namespace
{

// toolPatterns compiles each Pattern once and keeps the table's index, so a match at row i returns
// ToolMessages[i].Kind.
struct TToolMessage {
    TReasonKind Kind;
    const char *Pattern; // case-insensitive regular expression, matched per line
};

// Checked first to last against every printed line: the first row that any
// line matches decides, so the more telling kinds come first (a missing file
// also prints "no images defined").
constexpr std::array<TToolMessage, 27> ToolMessages{{
    {TReasonKind::NoSpace, "no space left on device|disk quota exceeded"},
    {TReasonKind::NoPermission, "permission denied"},
    // ImageMagick 6 reports a file it may not open as an invalid argument.
    {TReasonKind::NoPermission, "unable to open image .*: invalid argument"},
    {TReasonKind::NotFound, "no such file or directory|/undefinedfilename"},
    // A picture read as 0x0 pixels cannot be allocated either: nothing was
    // decoded, whatever the allocation failure said after.
    {TReasonKind::Damaged, "no ?pixels ?defined ?in ?cache|missing sos marker"},
    {TReasonKind::TooLarge, "exceeds limit|too large|cache resources exhausted"},
    {TReasonKind::TooLarge, "memory allocation failed|unable to extend pixel cache"},
    {TReasonKind::NotAnImage, "improper image header|no decode delegate"},
    {TReasonKind::NotAnImage, "not a jpeg file|unrecognized input file format"},
    {TReasonKind::NotAnImage, "not a (png|gif|tiff|bmp) file|invalid bmp file"},
    {TReasonKind::NotAnImage, "unable to read image header|unknown image format"},
    {TReasonKind::Damaged, "insufficient image data|premature end|unexpected end-of-file"},
    {TReasonKind::Damaged, "corrupt|damaged|truncated|crc error"},
    {TReasonKind::Damaged, "can ?not read tiff directory|failed to read directory"},
    {TReasonKind::Damaged, "read exception|negative or zero image size"},
    {TReasonKind::Damaged, "length and filesize do not match|unable to read image data"},
    {TReasonKind::Damaged, "\\*\\*\\*\\* error|error: /|couldn't initiali[sz]e file"},
    {TReasonKind::Damaged, "invalid (sos|jpeg|image|colormap)|bogus|too many ifds"},
    {TReasonKind::Damaged, "improper image size|image data.*missing|unexpected end of file"},
    {TReasonKind::Damaged, "unable to decompress|decode(r)? error|invalid code"},
    {TReasonKind::Damaged, "zero-length|empty input file|interpreter found no page"},
    {TReasonKind::Damaged, "no pages will be processed|bad (image|file)"},
    {TReasonKind::Damaged, "incorrect (length|header)|unsupported (bits|depth)"},
    {TReasonKind::Damaged, "huffman|marker"},
    {TReasonKind::Damaged, "illegal|invalid"},
    {TReasonKind::Damaged, "unable to read"},
    // Read nothing and said nothing more: the file held no picture it could use.
    {TReasonKind::Damaged, "no images defined"},
}};

const QList<QRegularExpression> &toolPatterns()
{
    // Built by a lambda that runs once, on the first call. The declared count of ToolMessages must
    // equal the number of rows, because missing initialisers would leave rows with a null Pattern.
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const TToolMessage &row : ToolMessages)
            list.append(
                QRegularExpression(QLatin1String(row.Pattern), QRegularExpression::CaseInsensitiveOption));
        return list;
    }();
    return patterns;
}

// Texts holds one string per language, in the order of Languages. Several carry %1, %2 and %3
// places that ReasonText fills from the TReason.
struct TReasonTexts {
    TReasonKind Kind;
    // ko, en, ja, zh, ru, it, fr
    std::array<const char *, 7> Texts;
};

// This order is the column order of every table here: ReasonTexts, LimitTexts and the units in
// SizeText. SizeText's comma rule relies on ru, it and fr being the last three.
constexpr std::array<const char *, 7> Languages{"ko", "en", "ja", "zh", "ru", "it", "fr"};

// A kind with no row here is shown with the Other row's text. The declared count must equal the
// number of rows listed.
constexpr std::array<TReasonTexts, 28> ReasonTexts{{
    {TReasonKind::Damaged,
     {"파일이 손상되었거나 잘려 있습니다", "the file is damaged or truncated",
      "ファイルが壊れているか途中で切れています", "文件已损坏或不完整", "файл повреждён или обрезан",
      "il file è danneggiato o troncato", "le fichier est endommagé ou tronqué"}},
    {TReasonKind::NotAnImage,
     {"이미지 파일이 아닙니다", "the file is not an image", "画像ファイルではありません", "该文件不是图像",
      "файл не является изображением", "il file non è un'immagine", "le fichier n'est pas une image"}},
    {TReasonKind::NoPermission,
     {"파일을 읽을 권한이 없습니다", "no permission to read the file", "ファイルを読む権限がありません",
      "没有读取该文件的权限", "нет прав на чтение файла", "nessun permesso di leggere il file",
      "pas le droit de lire le fichier"}},
    {TReasonKind::TooLarge,
     {"이미지가 너무 큽니다", "the picture is too large", "画像が大きすぎます", "图像太大",
      "изображение слишком большое", "l'immagine è troppo grande", "l'image est trop grande"}},
    {TReasonKind::PageFailed,
     {"%2쪽 중 %1쪽 실패: %3", "page %1 of %2 failed: %3", "%2 ページ中 %1 ページ目が失敗しました: %3",
      "第 %1 页（共 %2 页）失败：%3", "страница %1 из %2 не получилась: %3",
      "pagina %1 di %2 non riuscita: %3", "échec de la page %1 sur %2 : %3"}},
    {TReasonKind::TimedOut,
     {"%1초가 지나 중단되었습니다", "timed out after %1 s", "%1 秒でタイムアウトしました", "%1 秒后超时",
      "прервано по тайм-ауту через %1 с", "tempo scaduto dopo %1 s", "délai dépassé après %1 s"}},
    {TReasonKind::Cancelled,
     {"취소되었습니다", "cancelled", "キャンセルされました", "已取消", "отменено", "annullato", "annulé"}},
    {TReasonKind::NoSpace,
     {"디스크에 남은 공간이 없습니다", "no space left on the disk", "ディスクの空き容量がありません",
      "磁盘空间不足", "на диске нет места", "spazio su disco esaurito", "plus de place sur le disque"}},
    {TReasonKind::NameNotAvailable,
     {"출력 파일 이름을 쓸 수 없습니다", "the output name is not available", "出力ファイル名を使えません",
      "无法使用输出文件名", "имя выходного файла недоступно", "il nome del file di uscita non è disponibile",
      "le nom du fichier de sortie n'est pas disponible"}},
    {TReasonKind::ToolMissing,
     {"필요한 프로그램이 없거나 실행되지 않습니다", "a program it needs is missing or does not start",
      "必要なプログラムが見つからないか起動できません", "所需的程序缺失或无法启动",
      "нужная программа отсутствует или не запускается", "un programma necessario manca o non si avvia",
      "un programme nécessaire est absent ou ne démarre pas"}},
    {TReasonKind::NotFound,
     {"파일을 찾을 수 없습니다", "the file was not found", "ファイルが見つかりません", "找不到该文件",
      "файл не найден", "file non trovato", "fichier introuvable"}},
    {TReasonKind::BadName,
     {"이름이 올바른 UTF-8이 아닙니다. 이름을 바꾸세요", "the name is not valid UTF-8; rename it",
      "名前が正しい UTF-8 ではありません。名前を変更してください", "名称不是有效的 UTF-8，请重命名",
      "имя не в кодировке UTF-8; переименуйте", "il nome non è UTF-8 valido; rinominalo",
      "le nom n'est pas en UTF-8 valide ; renommez-le"}},
    {TReasonKind::FolderUnreadable,
     {"폴더를 읽을 수 없습니다", "the folder cannot be read", "フォルダーを読み取れません",
      "无法读取该文件夹", "папку невозможно прочитать", "impossibile leggere la cartella",
      "impossible de lire le dossier"}},
    {TReasonKind::NoWritePermission,
     {"출력 폴더에 쓸 권한이 없습니다", "no permission to write in the output folder",
      "出力フォルダーに書き込む権限がありません", "没有写入输出文件夹的权限", "нет прав на запись в папку вывода",
      "nessun permesso di scrivere nella cartella di uscita", "pas le droit d'écrire dans le dossier de sortie"}},
    {TReasonKind::OverFormatLimit,
     {"선택한 크기 %1 픽셀이 %2 한도 %3 픽셀을 넘습니다",
      "the chosen size of %1 pixels is above the %2 limit of %3 pixels",
      "指定したサイズ %1 ピクセルは %2 の上限 %3 ピクセルを超えています", "所选尺寸 %1 像素超过 %2 的上限 %3 像素",
      "выбранный размер %1 пикселей больше предела %2 в %3 пикселей",
      "la dimensione scelta di %1 pixel supera il limite %2 di %3 pixel",
      "la taille choisie de %1 pixels dépasse la limite %2 de %3 pixels"}},
    {TReasonKind::OverToolLimit,
     {"선택한 크기 %1 픽셀이 이미지 도구의 한도 %2 픽셀을 넘습니다",
      "the chosen size of %1 pixels is above the image tool's limit of %2 pixels",
      "指定したサイズ %1 ピクセルは画像ツールの上限 %2 ピクセルを超えています",
      "所选尺寸 %1 像素超过图像工具的上限 %2 像素",
      "выбранный размер %1 пикселей больше предела программы обработки в %2 пикселей",
      "la dimensione scelta di %1 pixel supera il limite dello strumento di %2 pixel",
      "la taille choisie de %1 pixels dépasse la limite de l'outil d'image de %2 pixels"}},
    {TReasonKind::BadSize,
     {"선택한 크기가 올바르지 않습니다", "the chosen size is not valid", "指定したサイズが正しくありません",
      "所选尺寸无效", "выбран недопустимый размер", "la dimensione scelta non è valida",
      "la taille choisie n'est pas valide"}},
    {TReasonKind::FormatNotWritable,
     {"이미지 도구가 %1 형식을 쓸 수 없습니다", "the image tool cannot write %1", "画像ツールは %1 を書き出せません",
      "图像工具无法写入 %1", "программа обработки не может записать %1",
      "lo strumento per le immagini non può scrivere %1", "l'outil d'image ne peut pas écrire %1"}},
    {TReasonKind::ScratchUnavailable,
     {"임시 폴더를 사용할 수 없습니다", "the temporary folder cannot be used", "一時フォルダーを使用できません",
      "无法使用临时文件夹", "временная папка недоступна", "impossibile usare la cartella temporanea",
      "le dossier temporaire est inutilisable"}},
    {TReasonKind::ReferenceOutside,
     {"그림이 폴더 밖의 \"%1\"을(를) 가리킵니다", "the drawing refers to \"%1\", which is not a file in its folder",
      "図面がフォルダー外の「%1」を参照しています", "绘图引用了其文件夹之外的“%1”",
      "рисунок ссылается на «%1» вне своей папки",
      "il disegno fa riferimento a \"%1\", che non è un file nella sua cartella",
      "le dessin fait référence à « %1 », qui n'est pas un fichier de son dossier"}},
    {TReasonKind::KeptOriginal,
     {"원본이 더 작아서 그대로 유지했습니다", "the original is smaller and is kept as it is",
      "元のファイルの方が小さいため、そのまま維持しました", "原图更小，已按原样保留",
      "оригинал меньше и оставлен как есть", "l'originale è più piccolo ed è tenuto così com'è",
      "l'original est plus petit et il est gardé tel quel"}},
    {TReasonKind::ProfileIgnored,
     {"색 프로필이 손상되어 무시하고 sRGB로 변환했습니다",
      "the colour profile is damaged and was ignored: converted as sRGB",
      "カラープロファイルが壊れているため無視し、sRGB として変換しました",
      "颜色配置文件已损坏，已忽略并按 sRGB 转换",
      "цветовой профиль повреждён и пропущен: преобразовано как sRGB",
      "il profilo colore è danneggiato ed è stato ignorato: convertito come sRGB",
      "le profil de couleur est endommagé et a été ignoré : converti en sRGB"}},

    {TReasonKind::OverTargetSize,
     {"품질 %3에서도 %1(으)로 목표 크기 %2를 넘습니다", "even at quality %3 the output is %1, over the target of %2",
      "品質 %3 でも %1 になり、目標サイズ %2 を超えます", "即使质量为 %3，输出仍有 %1，超过目标大小 %2",
      "даже при качестве %3 файл занимает %1, больше заданных %2",
      "anche con qualità %3 il file è di %1, oltre il limite di %2",
      "même en qualité %3 le fichier fait %1, au-delà de la cible de %2"}},
    {TReasonKind::UnknownFormat,
     {"설정 파일의 형식 '%1'은(는) 이 프로그램이 저장하지 않는 형식이라 %2(으)로 바꿨습니다",
      "the settings file names the format '%1', which this program does not write: %2 is used instead",
      "設定ファイルの形式 '%1' はこのプログラムでは保存できないため、%2 を使います",
      "设置文件中的格式“%1”不是本程序能保存的格式，已改用 %2",
      "в файле настроек указан формат «%1», который программа не сохраняет: вместо него используется %2",
      "il file delle impostazioni indica il formato '%1', che questo programma non scrive: si usa %2",
      "le fichier de réglages indique le format « %1 », que ce programme n'écrit pas : %2 est utilisé"}},
    {TReasonKind::BadNameTemplate,
     {"이름 규칙의 '%1'은(는) 알 수 없는 항목입니다 (항목: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})",
      "the name template's '%1' is no known field (fields: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})",
      "名前の規則の '%1' は不明な項目です (項目: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})",
      "命名规则中的“%1”不是已知字段（字段：{name} {ext} {n} {w} {h} {date} {taken} {folder} {page}）",
      "«%1» в шаблоне имени — неизвестное поле (поля: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})",
      "'%1' nel modello dei nomi non è un campo noto (campi: {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})",
      "« %1 » dans le modèle de nom n'est pas un champ connu (champs : {name} {ext} {n} {w} {h} {date} {taken} {folder} {page})"}},
    {TReasonKind::FirstOfFrames,
     {"%1개 프레임 중 첫 번째", "first of %1 frames", "%1 フレーム中の最初のフレーム", "%1 帧中的第一帧",
      "первый из %1 кадров", "primo di %1 fotogrammi", "première de %1 images"}},
    {TReasonKind::OutputExists,
     {"출력 파일이 이미 있습니다", "output exists", "出力ファイルが既にあります", "输出文件已存在",
      "выходной файл уже есть", "il file di uscita esiste già", "le fichier de sortie existe déjà"}},
    {TReasonKind::Other,
     {"변환하지 못했습니다", "the conversion failed", "変換できませんでした", "转换失败",
      "не удалось преобразовать", "conversione non riuscita", "la conversion a échoué"}},
}};

// "(limit 16000×16000 pixels)" in each language.
constexpr std::array<const char *, 7> LimitTexts{
    "(한도 %1 픽셀)",       "(limit %1 pixels)", "（上限 %1 ピクセル）", "（上限 %1 像素）",
    "(предел %1 пикселей)", "(limite %1 pixel)", "(limite %1 pixels)",
};

// An empty language means the program's current one. The match is exact, so "fr" gives 6, while
// "fr_FR" or any unknown code falls back to 1, English.
int languageIndex(const QString &language)
{
    const QString code = language.isEmpty() ? CurrentLanguage() : language;
    for (size_t i = 0; i < Languages.size(); ++i) {
        if (code == QLatin1String(Languages[i]))
            return int(i);
    }
    return 1;
}

// Searches the rows in order. A kind without a row falls back to Other, whose row is present, so
// the recursion stops after one step.
QString textOf(TReasonKind kind, int language)
{
    for (const TReasonTexts &row : ReasonTexts) {
        if (row.Kind == kind)
            return QString::fromUtf8(row.Texts[size_t(language)]);
    }
    return textOf(TReasonKind::Other, language);
}

} // namespace

TReasonKind ClassifyToolText(const QString &printed)
{
    // An image tool built without its message texts (the Windows build)
    // prints the messages' tags ("ImproperImageHeader"): they are read as
    // the words they stand for ("Improper Image Header").
    static const QRegularExpression tagWords(QStringLiteral("([a-z])([A-Z])"));
    QString text = printed;
    // A lone CR ends a line just as LF does. A CRLF pair becomes two breaks, and the split drops
    // the empty line between them.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Each line is tried both as printed and with a space inserted between a lower-case letter and
    // the capital after it, so "ImproperImageHeader" is also tried as "Improper Image Header".
    const QStringList lines =
        (text + QLatin1Char('\n') + QString(text).replace(tagWords, QStringLiteral("\\1 \\2")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QList<QRegularExpression> &patterns = toolPatterns();
    // Rows form the outer loop, so the table's order decides, not the order of the lines. Output
    // holding both "no images defined" and "No such file or directory" gives NotFound, whichever
    // line comes first.
    for (qsizetype row = 0; row < patterns.size(); ++row) {
        for (const QString &line : lines) {
            if (patterns[row].match(line).hasMatch())
                return ToolMessages[size_t(row)].Kind;
        }
    }
    // Other is one of the kinds that CheckAgainstSource looks at again.
    return TReasonKind::Other;
}

bool ToolRefusedProfile(const QString &printed)
{
    // The colour engine's complaint and the image tool's own, as words or
    // (a build without its message texts) as tags.
    static const QRegularExpression refused(
        QStringLiteral("unable ?to ?(create ?color ?transform|transform ?colorspace)|"
                       "colorspace ?color ?profile ?mismatch|corrupted ?memory ?profile"),
        QRegularExpression::CaseInsensitiveOption);
    // Matched against the whole output at once, not line by line. Each " ?" lets the same pattern
    // fit both the spaced words and the run-together tag, such as "UnableToCreateColorTransform".
    return refused.match(printed).hasMatch();
}

namespace
{
// The picture size a file's header promises. A PNG's is read from its IHDR
// chunk directly: the PNG decoder prints its complaints about a damaged
// file to standard error, past any logging rule.
QSize headerSize(QFile &file)
{
    // peek leaves the file's position at the start, so QImageReader below still reads the header
    // from the first byte.
    const QByteArray head = file.peek(24);
    if (head.startsWith(QByteArrayView("\x89PNG", 4)))
        return Engine::PngSize(head); // a damaged PNG's is invalid
    // For an unknown or unreadable header, QImageReader gives an invalid size of -1 by -1. That
    // size passes no limit check in CheckAgainstSource, so on its own it never turns a reason into
    // TooLarge.
    return QImageReader(&file).size();
}
} // namespace

TReason CheckAgainstSource(const TReason &reason, const QString &sourcePath, const QString &printed,
                           qint64 limitWidth, qint64 limitHeight, qint64 limitArea)
{
    // Only Damaged, NotAnImage, Other, TooLarge and NotFound are looked at again; every other kind
    // is returned unchanged.
    if (reason.Kind != TReasonKind::Damaged && reason.Kind != TReasonKind::NotAnImage &&
        reason.Kind != TReasonKind::Other && reason.Kind != TReasonKind::TooLarge &&
        reason.Kind != TReasonKind::NotFound)
        return reason;
    // Works on a copy, and only Kind and Limit can change in it.
    TReason checked = reason;
    const QFileInfo info(sourcePath);
    // A source that no longer exists overrides whatever the tool printed.
    if (!info.exists()) {
        checked.Kind = TReasonKind::NotFound;
        return checked;
    }
    // A pipe or a device is never opened: reading it could block.
    if (!info.isFile())
        return checked;
    QFile file(sourcePath);
    // Any failure to open the file is reported as NoPermission.
    if (!file.open(QIODevice::ReadOnly)) {
        checked.Kind = TReasonKind::NoPermission;
        return checked;
    }
    // Only when the tool read no image at all is the header looked at: a
    // damaged file's decoder would only complain on standard error.
    if (checked.Kind != TReasonKind::TooLarge && !printed.contains(QLatin1String("no images defined")))
        return checked;
    // A header that promises more pixels than the tool may hold: the tool
    // often only says it read no image.
    const QSize size = headerSize(file);
    // A limit of zero or less means there is no limit on that side. With limits of 16000 by 16000
    // and a header of 20000 by 100, wide is true.
    const bool wide =
        (limitWidth > 0 && size.width() > limitWidth) || (limitHeight > 0 && size.height() > limitHeight);
    // The product is taken in qint64, so two large int sides cannot overflow.
    const bool area = limitArea > 0 && qint64(size.width()) * size.height() > limitArea;
    if (wide || area || checked.Kind == TReasonKind::TooLarge) {
        checked.Kind = TReasonKind::TooLarge;
        // A Limit that is already set is kept. When a side is over and both side limits are set,
        // Limit reads "16000×16000". When only the area is over, it holds limitArea's digits. A
        // TooLarge reason that passes both checks keeps its Limit as it was.
        if (checked.Limit.isEmpty() && wide && limitWidth > 0 && limitHeight > 0)
            checked.Limit = QString::number(limitWidth) + QChar(0xD7) + QString::number(limitHeight);
        else if (checked.Limit.isEmpty() && area)
            checked.Limit = QString::number(limitArea);
    }
    return checked;
}

QString SizeText(qint64 bytes, const QString &language)
{
    // B, KB, MB, GB in each language.
    static constexpr std::array<std::array<const char *, 4>, 7> units{{
        {"B", "KB", "MB", "GB"},
        {"B", "KB", "MB", "GB"},
        {"B", "KB", "MB", "GB"},
        {"B", "KB", "MB", "GB"},
        {"Б", "КБ", "МБ", "ГБ"},
        {"B", "KB", "MB", "GB"},
        {"o", "Ko", "Mo", "Go"},
    }};
    const int lang = languageIndex(language);
    int unit = 0;
    // Negative counts show as 0 B.
    double value = double(std::max<qint64>(bytes, 0));
    // The next unit once the number would round to 1000 in this one.
    static constexpr std::array<double, 3> next{1000, 999.5, 999.95};
    // Each threshold is where the rounded number would reach 1000. KB shows no decimals, so 999.5
    // KB moves on to MB; MB shows one decimal, so 999.95 MB moves on to GB. For example, 999,600
    // bytes is 999.6 KB, then 0.9996 MB, and is shown as 1.0 MB. GB has no next unit.
    while (unit < 3 && value >= next[size_t(unit)]) {
        value /= 1000;
        ++unit;
    }
    // Whole bytes and KB; one decimal for MB and GB, with the language's separator.
    QString number = QString::number(value, 'f', unit >= 2 ? 1 : 0);
    // Indexes 4 to 6 are ru, it and fr, which write a decimal comma.
    if (lang >= 4)
        number.replace(QLatin1Char('.'), QLatin1Char(','));
    // A no-break space keeps the number and its unit on one line.
    return number + QChar(0x00A0) + QString::fromUtf8(units[size_t(lang)][size_t(unit)]);
}

QString SizesText(qint64 bytesIn, qint64 bytesOut, const QString &language)
{
    // Two sizes in the same language, joined by a right arrow, as in "5.2 MB → 812 KB".
    return SizeText(bytesIn, language) + QStringLiteral(" \u2192 ") + SizeText(bytesOut, language);
}

QString ReasonText(const TReason &reason, const QString &language)
{
    const int lang = languageIndex(language);
    switch (reason.Kind) {
    case TReasonKind::None:
        return QString();
    case TReasonKind::TooLarge:
        // The limit is appended in brackets only when Limit is set, as in "the picture is too
        // large (limit 16000×16000 pixels)".
        return reason.Limit.isEmpty() ? textOf(reason.Kind, lang)
                                      : textOf(reason.Kind, lang) + QLatin1Char(' ') +
                                            QString::fromUtf8(LimitTexts[size_t(lang)]).arg(reason.Limit);
    case TReasonKind::TimedOut:
        // Seconds fills %1, as in "timed out after 30 s".
        return textOf(reason.Kind, lang).arg(reason.Seconds);
    case TReasonKind::OverFormatLimit:
        // Value fills %1, Detail %2 and Limit %3.
        return textOf(reason.Kind, lang).arg(QString::number(reason.Value), reason.Detail, reason.Limit);
    case TReasonKind::OverToolLimit:
        return textOf(reason.Kind, lang).arg(QString::number(reason.Value), reason.Limit);
    case TReasonKind::FormatNotWritable:
    case TReasonKind::ReferenceOutside:
    case TReasonKind::BadNameTemplate:
        return textOf(reason.Kind, lang).arg(reason.Detail);
    case TReasonKind::UnknownFormat:
        // Detail is the format named in the settings file, and Limit holds the format used
        // instead.
        return textOf(reason.Kind, lang).arg(reason.Detail, reason.Limit);
    case TReasonKind::FirstOfFrames:
        // Pages is the frame count, as in "first of 12 frames".
        return textOf(reason.Kind, lang).arg(reason.Pages);
    case TReasonKind::OverTargetSize:
        // Value is the output's size in bytes and Limit the target as decimal digits; both go
        // through SizeText. The quality shown is FormatLimits::MinQuality.
        return textOf(reason.Kind, lang)
            .arg(SizeText(reason.Value, language), SizeText(reason.Limit.toLongLong(), language),
                 QString::number(FormatLimits::MinQuality));
    case TReasonKind::PageFailed: {
        // The page's own kind is rendered by a recursive call, and a PageKind of PageFailed is
        // shown as Other so the call cannot recurse again. Page 2 of 5 with PageKind Damaged gives
        // "page 2 of 5 failed: the file is damaged or truncated".
        TReason page = reason;
        page.Kind = reason.PageKind == TReasonKind::PageFailed ? TReasonKind::Other : reason.PageKind;
        return textOf(reason.Kind, lang)
            .arg(QString::number(reason.Page), QString::number(reason.Pages), ReasonText(page, language));
    }
    default:
        // The remaining rows of the table have no places and are shown as they stand.
        return textOf(reason.Kind, lang);
    }
}
