// A thread that must never wait (the application's main thread) hands its posts to the pools
// to a relay thread, which makes them. Posting into a pool takes the pool's lock (the core
// pool's scheduler, a strand's, Qt's thread pool's), and a pooled thread that loses its
// processor while holding it keeps it for milliseconds on a busy machine: the relay waits for
// it instead. Handing a step to the relay takes no lock; waking it is a futex wake.
#pragma once

#include "platform/post_queue.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>

namespace QuarloCore {

class PostRelay {
public:
    PostRelay();
    // Runs the steps that wait, then ends the relay's thread.
    ~PostRelay();
    PostRelay(const PostRelay&) = delete;
    PostRelay& operator=(const PostRelay&) = delete;

    // From any thread, never waits: `step` runs on the relay's thread after every step posted
    // before it. A step only posts (it must not wait for long, nor throw); a step that posts to
    // this relay again runs after those already waiting.
    template <class F>
    void post(F step) {
        postStep(postedStep(std::move(step)));
    }
    void postStep(std::unique_ptr<PostedStep> step);

private:
    void run();

    PostQueue steps_;
    std::atomic<std::uint32_t> posted_{0}; // changes when a step comes to an empty queue
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The process's relay: made on first use, after the core pool, and ended before it.
PostRelay& processRelay();

// Makes the calling thread's posts go through the process's relay (the main thread's, once at
// start). Its tasks are then started, cancelled and released through it.
void relayPostsOfThisThread();
bool postsOfThisThreadRelayed();

// Runs `step` at once, or on the process's relay when the calling thread's posts are relayed.
template <class F>
void postOrRelay(F step) {
    if (postsOfThisThreadRelayed())
        processRelay().post(std::move(step));
    else
        step();
}

} // namespace QuarloCore
