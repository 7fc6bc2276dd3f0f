/*
 * Runs one piece of work at a time on its own thread and keeps its records for Status, under one
 * mutex.
 */
#include "tools/bsp/serve/update_job.h"

namespace bsp::serve {

UpdateJob::~UpdateJob() { Wait(); }

bool UpdateJob::Start(std::function<void(UpdateJob&)> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return false;
    // A finished thread stays joinable and must be joined before it is replaced. Holding the mutex
    // is no deadlock: running_ is false, so that thread is past its last lock.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    records_.clear();
    thread_ = std::thread([this, work = std::move(work)] {
        work(*this);
        std::lock_guard<std::mutex> done(mutex_);
        running_ = false;
    });
    return true;
}

void UpdateJob::Record(const cli::Json& record) {
    std::lock_guard<std::mutex> hold(mutex_);
    records_.push_back(record);
}

cli::Json UpdateJob::Status() const {
    std::lock_guard<std::mutex> hold(mutex_);
    cli::Json records = cli::Json::array();
    for (const cli::Json& r : records_) records.push_back(r);
    return {{"running", running_}, {"records", records}};
}

void UpdateJob::Wait() {
    std::thread finishing;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Taken out under the lock but joined outside it, because the work needs the mutex to
        // record and finish.
        finishing.swap(thread_);
    }
    if (finishing.joinable()) finishing.join();
}

}  // namespace bsp::serve
