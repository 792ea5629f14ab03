#pragma once

#include "settings.h"

#include <QDateTime>
#include <QSize>
#include <QString>

// Output names made from a template: "{name}" (the default) gives each output
// its source's stem; other fields add numbers, sizes, dates and folders.
namespace Engine
{
// What the fields of a template are filled with for one output.
struct TNameFields {
    QString SourcePath; // the source: {name}, {ext}, {folder}, {date}, {taken}
    int Number = 1;     // {n}: the source's place in the run, from 1
    int Page = 0;       // {page}: the page (from 1); 0 for a single-picture output
    QSize Size;         // {w} {h}: the output's size; invalid while unknown
    QDateTime Modified; // {date}, and {taken} without a date taken; invalid: the source's own
};

// The template every name takes when none is chosen: the source's stem.
QString DefaultNameTemplate();

// The first part of text that is no usable field ("{size}", "{n:x}", "{date"
// left open); empty when every field is known.
QString NameTemplateProblem(const QString &text);

// Whether the template names the output's size: the name is then known only
// once the output is written.
bool NameTemplateNeedsSize(const QString &text);

// The output's path below its output folder, without extension: the fields
// filled in, each '/' a sub-folder. A page whose template has no {page}
// gets "-007" after the name, as without a template. Every part is made
// portable (PortableName); "..", "." and empty parts are dropped, so that the
// path never leads above the output folder nor starts at a root.
QString ExpandNameTemplate(const QString &text, const TNameFields &fields);

// An example of the output name options give the file at sourcePath, below
// the output folder ("2024/IMG_0001.jpg"): the first file of a run, its size
// after the options' resize. An empty path stands for a made-up photo
// "IMG_0001.JPG" of today.
QString ExampleOutputName(const ConversionOptions &options, const QString &sourcePath);

// name fit for the file systems an output may travel to: characters this
// system refuses (on Windows control characters and \ : * ? " < > |) become
// '_'; on every system a trailing dot or space becomes '_', and a name a
// device takes on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case,
// before any extension) gets '_' after the device's part ("CON_.jpg").
// Other names stay as they are.
QString PortableName(const QString &name);

// When the picture at path was taken by its camera (the EXIF DateTimeOriginal
// of a JPEG or TIFF); invalid when it carries none.
QDateTime DateTaken(const QString &path);

// The size of the picture in the image file at path, read from its header
// (JPEG, PNG, GIF, BMP, TIFF, WEBP, AVIF); invalid when unreadable.
QSize PictureFileSize(const QString &path);
} // namespace Engine
