#include "headerfacts.h"

#include "arguments.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace Engine
{
namespace
{
// The markers before the first scan.
bool readJpegFacts(QFile &file, TPictureFacts &facts)
{
    bool profiled = false;
    for (int segments = 0; segments < 1000; ++segments) {
        QByteArray header = file.read(2);
        // Fill bytes may come before a marker.
        while (header == QByteArray("\xFF\xFF", 2))
            header = QByteArray("\xFF", 1) + file.read(1);
        if (header.size() < 2 || static_cast<quint8>(header[0]) != 0xFF)
            return false;
        const auto marker = static_cast<quint8>(header[1]);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a length
        const QByteArray length = file.read(2);
        if (length.size() < 2 || marker == 0xDA || marker == 0xD9 ||
            qFromBigEndian<quint16>(length.constData()) < 2)
            return false; // a scan or the end before any frame
        const qint64 bodySize = qFromBigEndian<quint16>(length.constData()) - 2;
        // Start of frame: every SOFn but DHT, JPG and DAC; precision, height,
        // width, then the component count.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            const QByteArray frame = file.read(6);
            if (frame.size() < 6)
                return false;
            facts = TPictureFacts();
            facts.Cmyk = static_cast<quint8>(frame[5]) == 4;
            facts.Profiled = profiled;
            return true;
        }
        if (marker == 0xE2 && bodySize >= 12) {
            profiled = profiled || file.peek(12) == QByteArray("ICC_PROFILE\0", 12);
        }
        if (!file.seek(file.pos() + bodySize) || file.pos() > file.size())
            return false;
    }
    return false;
}

// The chunks before the first image data.
bool readPngFacts(QFile &file, TPictureFacts &facts)
{
    bool profiled = false;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (length > 0x7FFFFFFF || type == "IEND")
            return false;
        if (type == "IDAT") {
            facts = TPictureFacts();
            facts.Profiled = profiled;
            return true;
        }
        // Frames of an animation are counted by the tool; so is a profile
        // it would read from a text chunk.
        if (type == "acTL" || ((type == "tEXt" || type == "zTXt" || type == "iTXt") &&
                               file.peek(16) == QByteArrayView("Raw profile type")))
            return false;
        profiled = profiled || type == "iCCP";
        if (!file.seek(file.pos() + length + 4) || file.pos() > file.size())
            return false;
    }
    return false;
}
} // namespace

bool ReadHeaderFacts(const QString &path, const QString &imageType, TPictureFacts &facts)
{
    const bool jpeg = imageType == QLatin1String("JPG");
    if (!jpeg && imageType != QLatin1String("PNG"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (jpeg)
        return file.read(2) == QByteArrayView("\xFF\xD8", 2) && readJpegFacts(file, facts);
    return file.read(8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8) && readPngFacts(file, facts);
}
} // namespace Engine
