/*
 * Turns the platform's folder and file notifications, plus periodic rescans, into batches of file
 * paths whose size and modification time have stopped changing. The constructor cleans the root
 * and skip paths, connects the watcher and both timers, and runs one scan while FSnapshot is set,
 * so files already there go straight into FSeen. After that, scan and the file notifications pass
 * each file's stamp to notice, which makes new or changed files pending. pace runs FCheck fast
 * while files are pending, slower while only unwatched folders remain, and stops it otherwise.
 * check rescans unwatched folders, drops vanished files, restarts the wait for files still
 * changing, and emits the rest.
 */
#include "folderwatch.h"

#include <QDir>
#include <QFileInfo>

namespace
{

QString cleanFolder(const QString &path)
{
    // Relative paths resolve against the process's current folder at construction, and cleanPath
    // removes redundant separators and "." or ".." parts, so these strings can be compared
    // directly with the absolute paths QFileInfo yields later.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isBelow(const QString &path, const QString &folder)
{
    // The added slash keeps a sibling with the same prefix out: with folder "/a/b", "/a/bc" fails
    // and "/a/b/c" passes. A folder already ending in '/' is used as it is.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

TFolderWatch::TFolderWatch(const QStringList &roots, const QStringList &skipFolders, QObject *parent)
    : QObject(parent), FRoots([&roots] {
          QStringList clean;
          for (const QString &root : roots)
              clean << cleanFolder(root);
          return clean;
      }())
{
    for (const QString &folder : skipFolders)
        if (!folder.isEmpty())
            FSkip << cleanFolder(folder);
    // Only folders a scan has recorded are rescanned, and only shallowly; scan itself descends
    // into any sub-folder it has not seen before.
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &folder) {
        if (FFolders.contains(folder))
            scan(folder, false);
    });
    // A file written in place changes no folder.
    connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        const QFileInfo info(path);
        // A path that is no longer a plain file is forgotten, so a file created later under that
        // name can be watched again by scan.
        if (info.isFile())
            notice(path, TStamp{info.size(), info.lastModified()});
        else
            FWatchedFiles.remove(path);
    });
    connect(&FCheck, &QTimer::timeout, this, &TFolderWatch::check);
    FRescan.setInterval(RescanMs);
    connect(&FRescan, &QTimer::timeout, this, &TFolderWatch::scanAll);
    // This first scan only records stamps, because FSnapshot is still set; clearing it afterwards
    // makes every later difference pending.
    scanAll();
    FSnapshot = false;
    FRescan.start();
}

bool TFolderWatch::skipped(const QString &folder) const
{
    for (const QString &skip : FSkip)
        if (isBelow(folder, skip))
            return true;
    return false;
}

void TFolderWatch::watchFolder(const QString &folder)
{
    FFolders.insert(folder);
    // When the watcher refuses a folder, it is kept in FUnwatched and pace starts FCheck, so check
    // rescans that folder in place of notifications.
    if (!FWatcher.addPath(folder)) {
        FUnwatched.insert(folder);
        pace();
    }
}

void TFolderWatch::scanAll()
{
    for (const QString &root : FRoots) {
        // A root that is skipped or is not a folder yet is passed over; the next rescan tries it
        // again.
        if (skipped(root) || !QFileInfo(root).isDir())
            continue;
        if (!FFolders.contains(root))
            watchFolder(root);
        scan(root, true);
    }
}

void TFolderWatch::scan(const QString &folder, bool deep)
{
    // Folder links are not followed: one that leads back up would never end.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir()) {
            if (entry.isSymLink() || skipped(path))
                continue;
            const bool known = FFolders.contains(path);
            if (!known)
                watchFolder(path);
            // Everything in a folder that just appeared is new.
            if (deep || !known)
                scan(path, true);
        } else if (entry.isFile()) {
            // Files past MaxWatchedFiles get no watch of their own and are found only through
            // folder changes and rescans; notice is called whether or not the watch was added.
            if (FWatchedFiles.size() < MaxWatchedFiles && !FWatchedFiles.contains(path) && FWatcher.addPath(path))
                FWatchedFiles.insert(path);
            notice(path, TStamp{entry.size(), entry.lastModified()});
        }
    }
}

void TFolderWatch::notice(const QString &path, const TStamp &stamp)
{
    if (FSnapshot) {
        FSeen.insert(path, stamp);
        return;
    }
    // For a file already pending, only a different stamp restarts its wait; the same stamp keeps
    // the time already waited.
    const auto pending = FPending.find(path);
    if (pending != FPending.end()) {
        if (pending->Stamp != stamp)
            *pending = TPending{stamp, QDateTime::currentDateTime()};
        return;
    }
    const auto seen = FSeen.constFind(path);
    if (seen != FSeen.constEnd() && *seen == stamp)
        return;
    FPending.insert(path, TPending{stamp, QDateTime::currentDateTime()});
    pace();
}

void TFolderWatch::pace()
{
    if (FPending.isEmpty() && FUnwatched.isEmpty()) {
        FCheck.stop();
        return;
    }
    // With pending files, checks run every CheckMs (250 ms); with only unwatched folders, every
    // IdleCheckMs (500 ms). The timer is restarted only when it is stopped or its interval must
    // change.
    const int interval = FPending.isEmpty() ? IdleCheckMs : CheckMs;
    if (!FCheck.isActive() || FCheck.interval() != interval)
        FCheck.start(interval);
}

void TFolderWatch::check()
{
    for (const QString &folder : std::as_const(FUnwatched))
        scan(folder, false);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime settledBefore = now.addMSecs(-SettleMs);
    QStringList settled;
    for (auto it = FPending.begin(); it != FPending.end();) {
        const QFileInfo info(it.key());
        // A vanished file is removed from FSeen too, so one that reappears with the old stamp is
        // reported again.
        if (!info.isFile()) {
            FSeen.remove(it.key());
            it = FPending.erase(it);
            continue;
        }
        const TStamp stamp{info.size(), info.lastModified()};
        if (stamp != it->Stamp) {
            *it = TPending{stamp, now};
            ++it;
            continue;
        }
        // The same at this check as at the last one: written long enough
        // ago, or still for long enough (a clock that puts the time ahead).
        const qint64 still = it->Since.msecsTo(now);
        // CheckMs / 2 (125 ms) requires at least one check since the stamp was recorded. Example:
        // a file written at t=0 and noticed at t=0.1 s is not settled at t=0.35 s, because
        // settledBefore is -0.65 s. At t=1.1 s, settledBefore is 0.1 s, so it is settled. A file
        // whose time lies ahead must stay unchanged for 2000 ms instead.
        if (still >= CheckMs / 2 && (stamp.Modified <= settledBefore || still >= 2 * SettleMs)) {
            settled << it.key();
            FSeen.insert(it.key(), stamp);
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    // The timer is adjusted to what is left before the signal goes out.
    pace();
    if (!settled.isEmpty()) {
        settled.sort();
        emit Settled(settled);
    }
}
