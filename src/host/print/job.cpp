/*
 * Prints a job's pages through the output module, on one thread or several, with the same page
 * order at the sink either way. Each thread has its own printer and module session, and takes a
 * page from its content through packed rows to a stream. On one thread the stream goes straight to
 * the caller's sink; with several, whole pages gather in a queue and the calling thread writes
 * them in order. Settings and the separator are shared by reference, so they must outlive the
 * printers.
 */
#include "host/print/job.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "host/colour/separation.h"
#include "host/print/rowpipeline.h"

namespace inkband::host {
namespace {

using Clock = std::chrono::steady_clock;

// How often rendering progress is reported, in rows.
constexpr int32_t kProgressRows = 64;

// Renders pages for one context: the reusable rows of a page's planes.
class PagePrinter {
public:
    PagePrinter(const JobSettings& settings, const Separator& separator, JobObserver* observer)
        : settings_(settings),
          params_(paramsFor(settings.mode, settings.page)),
          separator_(separator),
          observer_(observer),
          rows_(settings.mode, separator, settings.dither, settings.page.width) {}

    const PrintParams& params() const { return params_; }

    // One page from its set-up to the completion of its flush.
    void print(size_t index, const PageSource& source, OutputSession& session, const ByteSink& sink,
               JobStats& stats) {
        // The clock starts before the content is made, so making it counts as render time.
        const auto started = Clock::now();
        const auto moduleBefore = session.moduleTime();
        // Made outside the try: a failure here keeps its own text, while a ModuleError below gains
        // the page's name.
        const std::unique_ptr<PageContent> content = source.make(settings_.page, separator_);
        try {
            session.startPage(params_);
            rows_.startPage();
            for (int32_t y = 0; y < settings_.page.height; ++y) {
                // Only the row loop is left on a stop: endPage() below still runs, and that is
                // what keeps the page's stream whole.
                if (settings_.stopRequested && settings_.stopRequested()) {
                    stats.stopped = true;
                    break;
                }
                content->renderRow(y, rows_.clearedInk());
                rows_.halftoneInk(y);
                // Rows without ink are not sent, so the y that a line carries is what places it on
                // the page.
                if (rows_.inked()) {
                    RasterLine line = rows_.line(y, settings_.page.left, settings_.page.right);
                    if (observer_) observer_->rowSent(index, line, rows_.planes());
                    session.sendRow(line, sink);
                }
                if (observer_ && (y + 1) % kProgressRows == 0) observer_->rowsRendered(kProgressRows);
            }
            session.endPage(sink);
        } catch (const ModuleError& error) {
            throw std::runtime_error(source.name + ": " + error.what());
        }
        if (observer_) {
            // The rows after the last full step: a page of 200 rows printed to its end reports 64
            // three times, then 8.
            observer_->rowsRendered(settings_.page.height % kProgressRows);
            observer_->pageDone();
        }
        const auto moduleTime = session.moduleTime() - moduleBefore;
        stats.pages += 1;
        stats.moduleTime += moduleTime;
        // The session's timer does not cover the sink, so time spent there counts as render time.
        stats.renderTime += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started) - moduleTime;
    }

private:
    const JobSettings& settings_;
    PrintParams params_;
    const Separator& separator_;
    JobObserver* observer_;
    RowPipeline rows_;
};

// The returned function refers to both arguments and must not outlive them. A piece is counted
// before the sink takes it, even if the sink then throws.
ByteSink countingSink(const ByteSink& sink, JobStats& stats) {
    return [&sink, &stats](std::span<const uint8_t> bytes) {
        stats.streamBytes += bytes.size();
        sink(bytes);
    };
}

JobStats printInOrder(const JobSettings& settings, const Separator& separator,
                      std::span<const PageSource> pages, const ByteSink& sink, JobObserver* observer) {
    JobStats stats;
    PagePrinter printer(settings, separator, observer);
    OutputSession session(printer.params());
    const ByteSink counted = countingSink(sink, stats);
    // One session serves all the pages; a stop seen inside a page ends this loop after that page's
    // flush.
    for (size_t i = 0; i < pages.size() && !stats.stopped; ++i) printer.print(i, pages[i], session, counted, stats);
    return stats;
}

// Pages printed by several threads and written in page order. Threads take
// pages in order and run at most `window` pages ahead of the writer, which
// bounds the streams held in memory.
class PageQueue {
public:
    // Each page has its slot from the start, so the vector never grows while threads use it.
    PageQueue(size_t pages, size_t window) : done_(pages), window_(window) {}

    struct Finished {
        std::vector<uint8_t> stream;
        std::exception_ptr error;
        bool ready = false;
    };

    // Blocks until a page may be started; nullopt once the queue is stopped or has no page left.
    // With a window of 8, pages 0 to 7 are given out at once and page 8 waits until the writer has
    // fetched page 0.
    std::optional<size_t> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || next_ >= done_.size() || next_ < written_ + window_; });
        if (stopped_ || next_ >= done_.size()) return std::nullopt;
        return next_++;
    }

    // Failed pages must come through here too, or the writer would wait for them for ever.
    void finish(size_t page, Finished finished) {
        finished.ready = true;
        {
            std::lock_guard lock(mutex_);
            done_[page] = std::move(finished);
        }
        // The writer and the workers wait on the same condition variable, so waking just one could
        // pick a thread whose condition still fails.
        changed_.notify_all();
    }

    // Moves the page out, so it can be fetched only once. Pages must be asked for in rising order,
    // because written_ is set from the page number and moves the window on. stop() does not end
    // this wait.
    Finished waitFor(size_t page) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_[page].ready; });
        Finished finished = std::move(done_[page]);
        written_ = page + 1;
        lock.unlock();
        changed_.notify_all();
        return finished;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Finished> done_;
    size_t window_;
    size_t next_ = 0;
    size_t written_ = 0;
    bool stopped_ = false;
};

// A worker's loop. Each page is gathered in a buffer of its own and queued whole, so pages of
// several threads cannot mix. An exception travels to the writer with its page; leaving the
// thread's function, it would end the program.
void printPages(PageQueue& queue, PagePrinter& printer, OutputSession& session,
                std::span<const PageSource> pages, JobStats& stats) {
    while (const std::optional<size_t> page = queue.take()) {
        PageQueue::Finished finished;
        try {
            printer.print(*page, pages[*page], session,
                          [&finished](std::span<const uint8_t> bytes) {
                              finished.stream.insert(finished.stream.end(), bytes.begin(), bytes.end());
                          },
                          stats);
        } catch (...) {
            // The context is left inside the page: this thread prints no more.
            finished.error = std::current_exception();
            queue.finish(*page, std::move(finished));
            return;
        }
        queue.finish(*page, std::move(finished));
    }
}

JobStats printInParallel(const JobSettings& settings, const Separator& separator,
                         std::span<const PageSource> pages, const ByteSink& sink,
                         JobObserver* observer, size_t threads) {
    struct Worker {
        Worker(const JobSettings& settings, const Separator& separator, JobObserver* observer)
            : printer(settings, separator, observer), session(printer.params()) {}
        // Declared before the session, which is opened with the printer's parameters.
        PagePrinter printer;
        OutputSession session;
        JobStats stats;
    };
    // Contexts are opened here so that a refused mode fails before any page.
    std::vector<std::unique_ptr<Worker>> workers;
    for (size_t i = 0; i < threads; ++i)
        workers.push_back(std::make_unique<Worker>(settings, separator, observer));
    // With 4 threads, at most 8 pages are taken but not yet fetched by the writer.
    PageQueue queue(pages.size(), 2 * threads);
    JobStats total;
    {
        std::vector<std::jthread> running;
        // Declared after the threads and so destroyed before them: the queue stops first, then the
        // jthreads join. In the other order a join could wait for a worker still blocked in
        // take().
        struct StopOnExit {
            PageQueue& queue;
            ~StopOnExit() { queue.stop(); }
        } stopOnExit{queue};
        for (auto& worker : workers)
            running.emplace_back([&queue, &worker, pages] {
                printPages(queue, worker->printer, worker->session, pages, worker->stats);
            });
        for (size_t page = 0; page < pages.size(); ++page) {
            PageQueue::Finished finished = queue.waitFor(page);
            // Pages are fetched in order, so the lowest failed page is the one reported, whichever
            // thread failed first. Its partial stream is not written.
            if (finished.error) std::rethrow_exception(finished.error);
            total.streamBytes += finished.stream.size();
            sink(finished.stream);
            if (settings.stopRequested && settings.stopRequested()) {
                total.stopped = true;
                break;
            }
        }
    }
    // The threads joined at the end of the block above, so their stats can be read without a lock.
    for (const auto& worker : workers) {
        total.pages += worker->stats.pages;
        total.moduleTime += worker->stats.moduleTime;
        total.renderTime += worker->stats.renderTime;
    }
    return total;
}

}  // namespace

PrintParams paramsFor(const modeinfo::ModeInfo& mode, const PageGeometry& page) {
    return paramsFor(mode, page.width);
}

JobStats printJob(const JobSettings& settings, std::span<const PageSource> pages,
                  const ByteSink& sink, JobObserver* observer) {
    const Separator separator(settings.mode, settings.separation,
                              settings.inkModel ? *settings.inkModel : modeinfo::InkModel::builtIn(),
                              settings.outputProfile);
    // At least one thread and no more than there are pages: 8 threads for 3 pages give 3, and a
    // setting of 0 or an empty job gives 1.
    const size_t threads = std::clamp<size_t>(size_t(std::max(settings.threads, 1)), 1,
                                              std::max<size_t>(pages.size(), 1));
    if (threads == 1) return printInOrder(settings, separator, pages, sink, observer);
    return printInParallel(settings, separator, pages, sink, observer, threads);
}

}  // namespace inkband::host
