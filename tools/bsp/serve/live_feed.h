#pragma once
// The page's live data as server-sent events: while at least one page listens, a record of the
// live view every period ("sample"), and whatever else is published (an update's "update"
// records), each to every listener in order. A listener that falls behind by more than the
// feed keeps skips ahead; one that hears nothing for a while gets a comment line, so a closed
// connection is noticed. Stop() ends every stream at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tools/bsp/cli/json.h"

namespace bsp::serve {

class LiveFeed {
  public:
    using Sampler = std::function<cli::Json()>;
    LiveFeed(Sampler sample, std::chrono::milliseconds period, unsigned mostListeners);
    ~LiveFeed();
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    void Publish(const std::string& event, const cli::Json& record);

    class Listener {
      public:
        ~Listener();
        // The next event as text to send, a comment after a quiet `wait`, or nothing once the
        // feed stops.
        std::optional<std::string> Next(std::chrono::milliseconds wait);

      private:
        friend class LiveFeed;
        Listener(LiveFeed& feed, uint64_t cursor) : feed_(feed), cursor_(cursor) {}
        LiveFeed& feed_;
        uint64_t cursor_;
    };
    // Nothing when as many pages listen as the feed takes, or it has stopped.
    std::unique_ptr<Listener> Listen();
    void Stop();

  private:
    void Run();

    Sampler sample_;
    std::chrono::milliseconds period_;
    unsigned mostListeners_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<uint64_t, std::string>> recent_;  // sequence number, event text
    uint64_t next_ = 1;
    unsigned listeners_ = 0;
    bool stopping_ = false;
    std::thread sampler_;
};

}  // namespace bsp::serve
