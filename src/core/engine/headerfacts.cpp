/*
 * Reads a JPEG's or PNG's headers up to its first pixel data to learn whether it is CMYK or
 * carries an ICC profile, with no image tool run. ReadHeaderFacts opens the file and picks the
 * reader by type; the PNG reader expects the signature already consumed, so it starts at the first
 * chunk. Facts are reset and filled only on success, so a false return leaves the caller's facts
 * as they were.
 */
#include "headerfacts.h"

#include "arguments.h"
#include "containers.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace Engine
{
namespace
{
// The segments before the frame header.
bool readJpegFacts(QFile &file, TPictureFacts &facts)
{
    bool profiled = false;
    TJpegFrame frame;
    const auto seen = [&](quint8 marker, qint64 bodySize) {
        // peek leaves the file position as it is, so the segment's body is still read where it
        // was.
        if (marker == 0xE2 && bodySize >= 12)
            profiled = profiled || file.peek(12) == QByteArrayView("ICC_PROFILE\0", 12);
    };
    if (!ReadJpegFrame(file, frame, seen))
        return false;
    facts = TPictureFacts();
    facts.Cmyk = frame.Components == 4;
    facts.Profiled = profiled;
    return true;
}

// The chunks before the first image data.
bool readPngFacts(QFile &file, TPictureFacts &facts)
{
    bool profiled = false;
    // The cap ends the loop on a file of endless tiny chunks.
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return false;
        const qint64 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        // PNG lengths stop at 2^31-1; an IEND before any IDAT means no pixels.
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
        // Skips the body and its 4-byte CRC; a seek beyond the end counts as cut short.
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
        return readJpegFacts(file, facts);
    return IsPngSignature(file.read(8)) && readPngFacts(file, facts);
}
} // namespace Engine
