#pragma once

#include "settings.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSize>
#include <QString>

// Whether an output may not be given the name path: an entry that is not a
// folder exists under it, or a link that leads nowhere (a tool would write
// through it). A folder does not take the name; moving a file onto it is
// refused, and the output then takes the next free name.
bool OutputNameTaken(const QString &path);

// Whether path holds a file an earlier run may have written there: a regular
// file, not a link.
bool HoldsEarlierOutput(const QString &path);

// The name source of page page (from 1) of sourcePath: what the names of a
// multi-page source's outputs are made from ("name-007.ext" by default).
QString PageNameSource(const QString &sourcePath, int page);

// A path for the output of sourcePath (a source or PageNameSource) in the
// options' format that no entry takes (OutputNameTaken): the name template
// filled in (number: the source's place in the run, size: the output's size,
// invalid while unknown), "name.ext", then "name (1).ext", ...
QString MakeOutputPath(const ConversionOptions &options, const QString &sourcePath, int number = 1,
                       QSize size = QSize());

// The group of outputs whose names may meet: the folder the outputs of
// sourcePath go to (outputFolder, ending in '/', or the source's own folder
// when empty) and the source's stem without page numbers ("-001") or " (n)"
// suffixes, in lower case. "a.png", "a (1).jpg" and "a-001.pdf" are one group.
QString OutputNameGroup(const QString &sourcePath, const QString &outputFolder);

// Output names handed out to the conversions of one job. A name is free when
// no entry takes it (OutputNameTaken) and no conversion of the job holds it
// in any case of its letters (two outputs that differ only in case would be
// one file on Windows and on cards). Thread-safe.
//
// When earlier outputs are skipped or replaced (options.Existing), a source's
// name is instead the first of "name.ext", "name (1).ext", ... that the job
// does not hold and that is not a folder, a link or a source of the job: the
// name a run into an empty folder would have given it, so that the earlier
// output found there is the one this source made.
class TOutputNames
{
  public:
    // Marks path as a source of the job: its name is never given to an
    // output that may replace what is there. The first call for a path gives
    // it the next running number ({n} of the name template).
    void AddSource(const QString &path);
    // Whether path is a source of the job: by name, by the file a source's
    // link leads to, or by the file's identity (another name of a source's
    // file, as a different case of its name on a card that ignores case).
    bool IsSource(const QString &path) const;

    // The output name for sourcePath: the one reserved for it
    // earlier, else the first free name ("name.ext", "name (1).ext", ...),
    // which is then held for it. Empty (nothing held) when the name template
    // needs the output's size and size is not given.
    QString Reserve(const ConversionOptions &options, const QString &sourcePath, QSize size = QSize());
    // The next free " (n)" name after path, held from now on (used when a
    // file appeared under a reserved name meanwhile). With Overwrite, a name
    // holding an earlier output counts as free.
    QString ReserveNext(const QString &path, TExistingPolicy policy = TExistingPolicy::Rename);

    // True the first time the job writes into folder (its leftovers are
    // then looked at), false after.
    bool FirstWriteInto(const QString &folder);

  private:
    // The first " (n)" name after path that is free; call with FMutex held.
    QString nextFree(const QString &path, TExistingPolicy policy) const;
    // Whether candidate is passed over; call with FMutex held.
    bool unusable(const QString &candidate, TExistingPolicy policy) const;
    bool isSource(const QString &path) const;

    mutable QMutex FMutex;
    QSet<QString> FHeld; // case-folded
    QHash<QString, int> FNumbers; // each source's running number
    QSet<QString> FWrittenFolders;
    QHash<QString, QString> FBySource;
    // The sources by lower-case file name (and a linked source also by the
    // name of the file it leads to), with their full paths.
    QMultiHash<QString, QString> FSources;
    // The sources' file identities (FileIdentity).
    QSet<QString> FSourceIds;
};
