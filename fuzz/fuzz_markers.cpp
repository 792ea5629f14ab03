// libFuzzer target for the file structures read in this process: a JPEG
// source's markers (its EXIF segment, its frame's colours and profile), a
// PNG's chunks, and a rendered page's TIFF directory and strips.
//
// Input: the file's bytes. Checks, besides "no crash":
//  - an EXIF segment found starts with its APP1 marker and fits the file;
//  - header facts read give one picture, and a PNG is never CMYK;
//  - a page read holds exactly width x height RGB pixels in strips inside
//    the file, and its correction keeps that size.

#include "engine/arguments.h"
#include "engine/exif.h"
#include "engine/headerfacts.h"
#include "engine/pagebitmap.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
const QString &inputPath()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/zarvelo-fuzz-markers-%1").arg(::getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile file(inputPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
    file.close();

    const QByteArray exif = Engine::ExifSegmentOf(inputPath());
    if (!exif.isEmpty() && (!exif.startsWith("\xFF\xE1") || exif.size() > content.size()))
        std::abort();
    Engine::TPictureFacts facts;
    for (const QString type : {QStringLiteral("JPG"), QStringLiteral("PNG")}) {
        if (Engine::ReadHeaderFacts(inputPath(), type, facts) &&
            (facts.Count != 1 || (type == "PNG" && facts.Cmyk)))
            std::abort();
    }

    Engine::TPageBitmap page;
    if (Engine::ReadPageTiff(inputPath(), page)) {
        const qint64 bytes = qint64(page.Width) * page.Height * 3;
        if (page.Pixels.size() != bytes)
            std::abort();
        for (const auto &[at, length] : page.Strips) {
            if (at < 0 || length < 0 || at + length > content.size())
                std::abort();
        }
        Engine::CorrectBox(page);
        if (page.Pixels.size() != bytes)
            std::abort();
    }
    return 0;
}
