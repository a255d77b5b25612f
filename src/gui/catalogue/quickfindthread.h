#pragma once
// The worker behind the quick find window: one thread that keeps the find index open and answers
// the newest query the window has posted. A query posted while another runs stops that one; its
// reports carry their query's number, so the window can drop whatever a newer query superseded.
#include "core/catalogue/batchsearch.h"
#include "gui/common/collectthread.h"
#include "gui/common/workers.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where a quick find hit came from, enough to find its row again when it is opened.
struct TQuickFindHit {
    vantaro::TBatchFindHint hint; // what the results window's own open command takes
    vantaro::TBatchSearchCriteria criteria;
    std::size_t ordinal = 0; // among the hits of its catalogue
    vantaro::TBatchHit shown;  // the hit as found, without its hint
};

// What the window and the worker share; the window posts, the worker takes.
class TQuickFindMailbox {
public:
    // A new query (an empty text asks for nothing); returns its number. Stops the one running.
    quint64 Post(const std::string& text);
    // Ends the worker after its current query.
    void Quit();

    // Worker side: waits for a query newer than `after`; false when told to quit.
    bool Take(quint64 after, quint64& number, std::string& text);
    bool Superseded(quint64 number) const;
    std::atomic<bool>& Stop() { return *stop_; }
    const TStopFlag& StopFlag() const { return stop_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    quint64 number_ = 0;
    std::string text_;
    bool quit_ = false;
    TStopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
};

class TQuickFindThread : public QThread {
    Q_OBJECT
public:
    // Hits shown at most per query; a fragment found everywhere lists its first ones.
    static constexpr std::size_t kHitLimit = 1000;

    // `folders`: where the catalogues lie (empty: the program's folder); `indexFile`: the index
    // (empty: the default one in the cache folder).
    TQuickFindThread(std::shared_ptr<TQuickFindMailbox> mailbox, std::vector<std::string> folders = {},
                     std::string indexFile = {});

signals:
    void hitsFound(quint64 query, TSearchRowBatch rows);
    // The query is answered: its hit count, whether the list stops at the limit, and a note on
    // catalogues that could not be read (empty when none).
    void queryDone(quint64 query, qint64 hits, bool limited, const QString& note);

protected:
    void run() override;

private:
    std::shared_ptr<TQuickFindMailbox> mailbox_;
    std::vector<std::string> folders_;
    std::string indexFile_;
};
