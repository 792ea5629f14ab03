#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

// Watches the files below some folders and reports each one that is new or
// changed once it has stopped growing: its size and modification time stayed
// the same over one check, and it was last written at least SettleMs ago (a
// file moved in whole, with an old time, is taken after one check; one whose
// time lies ahead after 2 x SettleMs unchanged).
//
// The platform's notifications (QFileSystemWatcher) tell which folder
// changed, and which of the first MaxWatchedFiles files was written in place;
// a folder they cannot watch is scanned every IdleCheckMs, and every folder is
// scanned again every RescanMs for what they missed (or were not asked).
// Growing files are checked every CheckMs, only while there are some.
class TFolderWatch : public QObject
{
    Q_OBJECT
  public:
    static constexpr int CheckMs = 250;
    static constexpr int IdleCheckMs = 500;
    static constexpr int SettleMs = 1000;
    static constexpr int RescanMs = 10000;
    // Files watched one by one; more would take notifications the folders
    // of other programs need.
    static constexpr int MaxWatchedFiles = 4096;

    // Every file below roots as it is now counts as seen: only what changes
    // from here on is reported. A folder (and everything below it) whose
    // path is in skipFolders is never entered.
    TFolderWatch(const QStringList &roots, const QStringList &skipFolders, QObject *parent = nullptr);

  signals:
    // Files new or changed that have stopped growing, in name order. A file
    // is reported again only when it changes again.
    void Settled(const QStringList &paths);

  private:
    struct TStamp {
        qint64 Size = -1;
        QDateTime Modified;
        bool operator==(const TStamp &) const = default;
    };
    struct TPending {
        TStamp Stamp;
        QDateTime Since; // when the stamp was first seen as it is
    };

    // Lists folder's files (and with deep, those of its sub-folders): a file
    // not seen before, or changed, becomes pending.
    void scan(const QString &folder, bool deep);
    void scanAll();
    void check();
    void notice(const QString &path, const TStamp &stamp);
    void watchFolder(const QString &folder);
    // Starts or stops the checks, at the pace what is left to check needs.
    void pace();
    bool skipped(const QString &folder) const;

    const QStringList FRoots;
    QStringList FSkip;
    bool FSnapshot = true; // the first scan records what is there
    QFileSystemWatcher FWatcher;
    QSet<QString> FFolders;   // every folder below the roots seen so far
    QSet<QString> FUnwatched; // of those, the ones the notifications do not cover
    QSet<QString> FWatchedFiles;
    QHash<QString, TStamp> FSeen;
    QHash<QString, TPending> FPending;
    QTimer FCheck;  // runs while files are pending or folders are unwatched
    QTimer FRescan; // the safety net
};
