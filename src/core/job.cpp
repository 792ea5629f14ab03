#include "job.h"

#include "engine/nametemplate.h"
#include "engine/outputnames.h"
#include "engine/routes.h"
#include "formats.h"
#include "taskgroup.h"
#include "tools.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

struct TConversionJob::Private {
    TConversionJob *job = nullptr;
    QList<TJobItem> items;
    ConversionOptions options;
    TRunContext run;
    int workers = 1;
    TCancelFlag cancel;
    std::vector<QThread *> threads;
    std::atomic<bool> running{false};
    // For each item, the earlier item whose outputs may take the same names
    // (same output folder and stem), or -1: names are held in item order
    // within such a group, as in a one-worker run, and in any order across
    // groups, so that a slow source holds up only the items named like it.
    std::vector<int> namedAfter;

    // Guarded by mutex: the next item to take, finished items, live workers,
    // items being converted, items whose names are held, and work the
    // conversions share with idle workers (the pages of a PDF); wake tells
    // waiting workers of a change.
    QMutex mutex;
    int next = 0;
    int finished = 0;
    int live = 0;
    int busy = 0;
    std::vector<bool> named;
    std::deque<std::shared_ptr<TTaskGroup>> shared;
    QWaitCondition wake;
    // Small pictures are converted in groups (one image tool run each),
    // unless turned off. groupable: per item, whether it may join a group
    // (-1: not read yet); guarded by mutex, read outside it.
    bool grouping = true;
    std::vector<signed char> groupable;

    // What a worker does next: help with shared work, convert an item, or
    // (neither set) end.
    struct Next {
        std::shared_ptr<TTaskGroup> help;
        int index = -1;
    };
    // Waits for the next thing to do; call with mutex held.
    Next take();
    // The options item index is converted with (its folder below the output
    // folder with "keep folder structure").
    ConversionOptions optionsOf(int index) const;
    // The item's plan: its pictures read and its names held, after those of
    // the earlier item named like it. False (with the reason in result)
    // when the item cannot be converted or the run was cancelled meanwhile.
    bool plan(int index, const ConversionOptions &itemOptions, Engine::TItemPlan &plan, ConversionResult &result);
    // Marks the names of item index held (whatever happened to them).
    void namesHeld(int index);
    // Converts item index; an unexpected error fails it, the job goes on.
    ConversionResult convert(int index, const ConversionOptions &itemOptions, const Engine::TItemPlan &plan) const;
    // Reports a finished item (or nothing for one a cancel stopped).
    void finish(int index, const ConversionResult &result, int total);

    // Whether item index may join a group; reads its headers once, outside
    // the lock.
    bool mayGroup(int index);
    // Item first (taken already) and the items after it that the worker
    // takes with it into one group: fewer as the items run out, so that the
    // workers finish together.
    std::vector<int> takeGroup(int first);
    // Plans and converts the items of a group, reporting each one as it
    // is finished.
    void convertGroup(const std::vector<int> &indexes, int total);
};

namespace
{
// The most items of one group: the image tool's start-up is then a small
// part of its run, and a group still ends often enough for the rows to
// move on steadily.
constexpr int maxGroupItems = 40;
} // namespace

bool TConversionJob::Private::mayGroup(int index)
{
    {
        QMutexLocker lock(&mutex);
        if (groupable[size_t(index)] >= 0)
            return groupable[size_t(index)] > 0;
    }
    const TJobItem &item = items.at(index);
    const bool may = GroupableFile(optionsOf(index), item.FileName, item.Type);
    QMutexLocker lock(&mutex);
    groupable[size_t(index)] = may ? 1 : 0;
    return may;
}

std::vector<int> TConversionJob::Private::takeGroup(int first)
{
    const int remaining = int(items.size()) - first;
    const int size = std::clamp(remaining / (2 * workers), 1, maxGroupItems);
    // Read ahead outside the lock; another worker may take some meanwhile.
    for (int index = first + 1; index < first + size && index < items.size() && mayGroup(index); ++index) {
    }
    std::vector<int> indexes{first};
    QMutexLocker lock(&mutex);
    const QString &folder = items.at(first).RelativeFolder;
    while (int(indexes.size()) < size && next < items.size() && next == indexes.back() + 1 &&
           groupable[size_t(next)] > 0 && items.at(next).RelativeFolder == folder && !cancel.IsCancelled()) {
        indexes.push_back(next++);
        ++busy;
    }
    return indexes;
}

void TConversionJob::Private::convertGroup(const std::vector<int> &indexes, int total)
{
    const ConversionOptions itemOptions = optionsOf(indexes.front());
    std::vector<Engine::TItemPlan> plans(indexes.size());
    QList<TGroupSource> files;
    std::vector<int> members; // the items of files
    for (size_t k = 0; k < indexes.size(); ++k) {
        const int index = indexes[k];
        ConversionResult result;
        if (!plan(index, itemOptions, plans[k], result))
            finish(index, result, total);
        else if (plans[k].AllThere)
            finish(index, SkippedResult(plans[k].Outputs), total);
        else {
            files << TGroupSource{items.at(index).FileName, items.at(index).Type, &plans[k]};
            members.push_back(index);
        }
    }
    std::vector<bool> started(members.size(), false);
    std::vector<bool> finished(members.size(), false);
    const auto onStarted = [&](int k) {
        if (!started[size_t(k)])
            emit job->RowStarted(members[size_t(k)]);
        started[size_t(k)] = true;
    };
    const auto onFinished = [&](int k, const ConversionResult &result) {
        finished[size_t(k)] = true;
        finish(members[size_t(k)], result, total);
    };
    try {
        ConvertGroup(itemOptions, files, run, onStarted, onFinished);
    } catch (...) {
        ConversionResult result;
        result.Why = Reason(TReasonKind::Other);
        result.Reason = QStringLiteral("unexpected error");
        for (size_t k = 0; k < members.size(); ++k)
            if (!finished[k]) {
                onStarted(int(k));
                finish(members[k], result, total);
            }
    }
}

TConversionJob::Private::Next TConversionJob::Private::take()
{
    // Shared parts of started items first; with no item left, a worker
    // waits for parts while other items are converted.
    for (;;) {
        while (!shared.empty() && !shared.front()->HasWork())
            shared.pop_front();
        if (!shared.empty() || cancel.IsCancelled() || next < items.size() || busy == 0)
            break;
        wake.wait(&mutex);
    }
    Next what;
    if (!shared.empty())
        what.help = shared.front();
    else if (!cancel.IsCancelled() && next < items.size()) {
        what.index = next++;
        ++busy;
    }
    return what;
}

ConversionOptions TConversionJob::Private::optionsOf(int index) const
{
    const TJobItem &item = items.at(index);
    ConversionOptions itemOptions = options;
    if (!itemOptions.SavePath.isEmpty() && !item.RelativeFolder.isEmpty())
        itemOptions.SavePath += item.RelativeFolder + QLatin1Char('/');
    return itemOptions;
}

void TConversionJob::Private::namesHeld(int index)
{
    QMutexLocker lock(&mutex);
    named[size_t(index)] = true;
    wake.wakeAll();
}

bool TConversionJob::Private::plan(int index, const ConversionOptions &itemOptions, Engine::TItemPlan &plan,
                                   ConversionResult &result)
{
    const TJobItem &item = items.at(index);
    if (itemOptions.SavePath != options.SavePath)
        QDir().mkpath(itemOptions.SavePath);
    // Read outside any lock: an inspection may take as long as the tool's
    // time limit, and holds up no other item.
    bool planned = Engine::PlanPictures(itemOptions, item.FileName, item.Type, run, plan, result);
    {
        QMutexLocker lock(&mutex);
        const int before = namedAfter[size_t(index)];
        while (before >= 0 && !named[size_t(before)] && !cancel.IsCancelled())
            wake.wait(&mutex);
    }
    if (planned && !cancel.IsCancelled())
        Engine::HoldOutputs(itemOptions, item.FileName, item.Type, *run.Names, plan);
    namesHeld(index);
    if (cancel.IsCancelled()) {
        result.Cancelled = true;
        return false;
    }
    return planned;
}

ConversionResult TConversionJob::Private::convert(int index, const ConversionOptions &itemOptions,
                                                  const Engine::TItemPlan &plan) const
{
    TRunContext itemRun = run;
    itemRun.Plan = &plan;
    itemRun.PageDone = [job = job, index](int page, int written, int pages, const QString &output) {
        emit job->PageWritten(index, page, written, pages, output);
    };
    try {
        return ConvertFile(itemOptions, items.at(index).FileName, items.at(index).Type, itemRun);
    } catch (...) {
        ConversionResult result;
        result.Why = Reason(TReasonKind::Other);
        result.Reason = QStringLiteral("unexpected error");
        return result;
    }
}

void TConversionJob::Private::finish(int index, const ConversionResult &result, int total)
{
    QMutexLocker lock(&mutex);
    --busy;
    wake.wakeAll();
    // An item stopped by the cancel request is not finished: it is
    // reported by no signal and stays to be converted another time.
    if (result.Cancelled || (!result.Success && cancel.IsCancelled()))
        return;
    emit job->RowFinished(index, result);
    emit job->Progress(++finished, total);
}

TConversionJob::TConversionJob(QList<TJobItem> items, ConversionOptions options, int workers, QObject *parent)
    : QObject(parent), d(new Private)
{
    qRegisterMetaType<ConversionResult>();
    d->job = this;
    d->items = std::move(items);
    d->options = std::move(options);
    d->run.Cancel = &d->cancel;
    d->run.Names = std::make_shared<TOutputNames>();
    QHash<QString, int> lastNamed;
    for (int i = 0; i < d->items.size(); ++i) {
        const TJobItem &item = d->items.at(i);
        d->run.Names->AddSource(item.FileName);
        // Names from a template may meet whatever their sources' names: they
        // are then held in item order, all of them.
        const QString key = d->options.NameTemplate.isEmpty() ||
                                    d->options.NameTemplate == Engine::DefaultNameTemplate()
                                ? OutputNameGroup(item.FileName, d->optionsOf(i).SavePath)
                                : QString();
        d->namedAfter.push_back(lastNamed.value(key, -1));
        lastNamed.insert(key, i);
    }
    d->named.assign(size_t(d->items.size()), false);
    d->groupable.assign(size_t(d->items.size()), -1);
    d->grouping = qEnvironmentVariable("ZARVELO_GROUPS") != QLatin1String("0");
    d->workers = workers > 0 ? workers : qMax(1, QThread::idealThreadCount());
    // Several workers share the cores; a tool that spreads over all of them
    // would only make the workers wait for each other.
    if (d->workers > 1) {
        d->run.ToolThreads = 1;
        // A conversion that splits its work (a PDF's pages) offers the parts
        // to workers without an item of their own.
        d->run.ShareWork = [d = d](std::shared_ptr<TTaskGroup> group) {
            QMutexLocker lock(&d->mutex);
            d->shared.push_back(std::move(group));
            d->wake.wakeAll();
        };
    }
}

TConversionJob::~TConversionJob()
{
    Cancel();
    for (QThread *thread : d->threads) {
        thread->wait();
        delete thread;
    }
    delete d;
}

void TConversionJob::Start()
{
    if (!d->threads.empty() || d->running)
        return;
    d->running = true;
    const int total = int(d->items.size());
    // Every worker starts when items may share work (a PDF's pages), even
    // with fewer items than workers.
    const int count = qMax(1, d->run.ShareWork ? d->workers : qMin(d->workers, total));
    d->live = count;

    const auto work = [this, total] {
        for (;;) {
            Private::Next next;
            {
                QMutexLocker lock(&d->mutex);
                next = d->take();
            }
            if (next.help) {
                next.help->Help();
                continue;
            }
            if (next.index < 0)
                break;
            if (d->grouping && d->mayGroup(next.index)) {
                d->convertGroup(d->takeGroup(next.index), total);
                continue;
            }
            const ConversionOptions itemOptions = d->optionsOf(next.index);
            Engine::TItemPlan plan;
            ConversionResult result;
            if (d->plan(next.index, itemOptions, plan, result)) {
                if (plan.AllThere) {
                    d->finish(next.index, SkippedResult(plan.Outputs), total);
                    continue;
                }
                emit RowStarted(next.index);
                result = d->convert(next.index, itemOptions, plan);
            }
            d->finish(next.index, result, total);
        }

        QMutexLocker lock(&d->mutex);
        if (--d->live == 0) {
            d->running = false;
            emit Finished(d->finished < total);
        }
    };

    for (int i = 0; i < count; ++i) {
        QThread *thread = QThread::create(work);
        d->threads.push_back(thread);
    }
    for (QThread *thread : d->threads)
        thread->start();
}

void TConversionJob::SetGrouping(bool on)
{
    if (d->threads.empty())
        d->grouping = on;
}

void TConversionJob::Cancel()
{
    d->cancel.Cancel();
}

bool TConversionJob::IsRunning() const
{
    return d->running;
}
