#pragma once

#include <QString>

// What a source's own headers tell before any tool reads it: for the two
// most common inputs, the facts the image tool's inspection run would give,
// without the run.
namespace Engine
{
struct TPictureFacts;

// The facts of the JPEG or PNG (imageType "JPG" or "PNG") at path, read
// from the headers before its pixels:
// - a JPEG: one picture, CMYK when its frame has four components, and
//   whether it carries an ICC profile (APP2);
// - a PNG: one picture, never CMYK, and whether it carries an ICC profile
//   (iCCP).
// False for any other type, and where the headers do not get as far as
// the pixels or hold what only the image tool can judge (an animated PNG,
// a profile kept in a text chunk): the image tool is asked then.
bool ReadHeaderFacts(const QString &path, const QString &imageType, TPictureFacts &facts);
} // namespace Engine
