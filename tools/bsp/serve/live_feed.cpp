/*
 * Delivers numbered server-sent events to a limited number of listeners. Publish appends to
 * recent_, and each Listener reads on from its own cursor_, so a slow one does not hold up the
 * others. The sampler thread publishes samples while somebody listens. mutex_ guards the shared
 * state, and changed_ wakes both sides.
 */
#include "tools/bsp/serve/live_feed.h"

namespace bsp::serve {
namespace {

constexpr size_t kKept = 256;

}  // namespace

LiveFeed::LiveFeed(Sampler sample, std::chrono::milliseconds period, unsigned mostListeners)
    : sample_(std::move(sample)),
      period_(period),
      mostListeners_(mostListeners),
      sampler_([this] { Run(); }) {}

LiveFeed::~LiveFeed() {
    // Stop has to come before join, or Run would never leave its loop.
    Stop();
    if (sampler_.joinable()) sampler_.join();
}

void LiveFeed::Publish(const std::string& event, const cli::Json& record) {
    const std::string text = "event: " + event + "\ndata: " + cli::JsonText(record) + "\n\n";
    std::lock_guard<std::mutex> hold(mutex_);
    recent_.emplace_back(next_++, text);
    if (recent_.size() > kKept) recent_.pop_front();
    changed_.notify_all();
}

std::unique_ptr<LiveFeed::Listener> LiveFeed::Listen() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_ || listeners_ >= mostListeners_) return nullptr;
    ++listeners_;
    changed_.notify_all();  // the sampler starts for the first listener
    // The cursor starts at next_, so a new listener gets only later events.
    return std::unique_ptr<Listener>(new Listener(*this, next_));
}

LiveFeed::Listener::~Listener() {
    std::lock_guard<std::mutex> hold(feed_.mutex_);
    --feed_.listeners_;
}

std::optional<std::string> LiveFeed::Listener::Next(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(feed_.mutex_);
    const bool woken = feed_.changed_.wait_for(
        lock, wait, [this] { return feed_.stopping_ || feed_.next_ > cursor_; });
    if (feed_.stopping_) return std::nullopt;
    // A line starting with a colon is a comment in an event stream, so a quiet wait yields output
    // without an event.
    if (!woken) return std::string(":\n\n");
    // Skips what the feed no longer keeps.
    for (const auto& [sequence, text] : feed_.recent_) {
        // With cursor 10 and 40 the oldest kept, 40 is returned and the cursor becomes 41.
        if (sequence >= cursor_) {
            cursor_ = sequence + 1;
            return text;
        }
    }
    cursor_ = feed_.next_;
    return std::string(":\n\n");
}

void LiveFeed::Stop() {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

void LiveFeed::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        changed_.wait(lock, [this] { return stopping_ || listeners_ > 0; });
        if (stopping_) break;
        const auto due = std::chrono::steady_clock::now() + period_;
        // Publish locks mutex_ itself, so it must be free here.
        lock.unlock();
        Publish("sample", cli::Stamped(sample_()));
        lock.lock();
        // Only stopping ends this wait early; due was set before sampling, so sampling time counts
        // towards the period.
        changed_.wait_until(lock, due, [this] { return stopping_; });
    }
}

}  // namespace bsp::serve
