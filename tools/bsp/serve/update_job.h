#pragma once
// The page's firmware update, run on a thread of its own so that its progress can reach the
// page while it runs: one at a time; its progress records and its result are kept for the
// page to read again (a page opened meanwhile, or one whose event stream dropped).
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/bsp/cli/json.h"

namespace bsp::serve {

class UpdateJob {
  public:
    UpdateJob() = default;
    ~UpdateJob();
    UpdateJob(const UpdateJob&) = delete;
    UpdateJob& operator=(const UpdateJob&) = delete;

    // Runs `work` on the job's thread; false when an update is still running.
    bool Start(std::function<void(UpdateJob&)> work);
    void Record(const cli::Json& record);  // a progress record, or the result (event "result")
    // {"running": bool, "records": [...]}: what the last update reported so far.
    cli::Json Status() const;
    void Wait();

  private:
    mutable std::mutex mutex_;
    std::thread thread_;
    bool running_ = false;
    std::vector<cli::Json> records_;
};

}  // namespace bsp::serve
