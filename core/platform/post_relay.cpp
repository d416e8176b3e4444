#include "platform/post_relay.h"

#include "platform/relay_passage.h"
#include "platform/tasks.h"

#include <future>

namespace QuarloCore {

namespace {
thread_local bool relayedThread = false;
} // namespace

PostRelay::PostRelay() : thread_([this] { run(); }) {}

PostRelay::~PostRelay() {
    stopping_.store(true, std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
    thread_.join();
}

void PostRelay::postStep(std::unique_ptr<PostedStep> step) {
    if (!steps_.push(std::move(step))) return; // the relay is awake: it takes the queue again before it sleeps
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
}

void PostRelay::run() {
    for (;;) {
        // Read before the queue is taken: a step that comes to the emptied queue afterwards
        // changes it, and the wait below returns at once.
        const std::uint32_t seen = posted_.load(std::memory_order_acquire);
        auto steps = steps_.take();
        if (steps.empty()) {
            if (stopping_.load(std::memory_order_acquire)) return;
            posted_.wait(seen, std::memory_order_acquire);
            continue;
        }
        for (auto& step : steps) {
            step->run();
            step.reset();
        }
    }
}

PostRelay& processRelay() {
    // The relay posts into the core pool: made after it, it ends before the pool does.
    corePool();
    static PostRelay relay;
    return relay;
}

void waitForRelay() {
    std::promise<void> passed;
    auto done = passed.get_future();
    processRelay().post([&passed] { passed.set_value(); });
    done.wait();
}

void relayPostsOfThisThread() { relayedThread = true; }
bool postsOfThisThreadRelayed() { return relayedThread; }

} // namespace QuarloCore
