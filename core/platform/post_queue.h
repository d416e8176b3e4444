// Steps that any thread hands to one other thread without taking a lock: a thread that lost
// its processor in the middle of a post holds up no one.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace QuarloCore {

// A move-only step, run once by the thread that takes it.
class PostedStep {
public:
    virtual ~PostedStep() = default;
    virtual void run() = 0;

private:
    friend class PostQueue;
    PostedStep* next_ = nullptr;
};

namespace detail {
template <class F>
class FunctionStep final : public PostedStep {
public:
    explicit FunctionStep(F&& function) : f_(std::move(function)) {}
    void run() override { f_(); }

private:
    F f_;
};
} // namespace detail

template <class F>
std::unique_ptr<PostedStep> postedStep(F f) {
    return std::make_unique<detail::FunctionStep<F>>(std::move(f));
}

// Posting pushes onto a lock-free stack; the taker takes the whole stack at once and turns it
// into the order of posting. Steps of one thread keep their order; of two threads, the order
// in which their pushes took effect.
class PostQueue {
public:
    PostQueue() = default;
    ~PostQueue() { (void)take(); }
    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    // From any thread; never waits. Says whether the queue was empty, so that the poster wakes
    // the taker once per batch.
    bool push(std::unique_ptr<PostedStep> step) {
        PostedStep* node = step.release();
        PostedStep* top = top_.load(std::memory_order_relaxed);
        do {
            node->next_ = top;
        } while (!top_.compare_exchange_weak(top, node, std::memory_order_release, std::memory_order_relaxed));
        return top == nullptr;
    }
    // Every step posted so far, oldest first. By one thread at a time.
    std::vector<std::unique_ptr<PostedStep>> take() {
        PostedStep* node = top_.exchange(nullptr, std::memory_order_acquire);
        std::vector<std::unique_ptr<PostedStep>> steps;
        for (; node; node = node->next_) steps.emplace_back(node);
        for (auto& step : steps) step->next_ = nullptr;
        std::reverse(steps.begin(), steps.end());
        return steps;
    }
    bool empty() const { return top_.load(std::memory_order_acquire) == nullptr; }

private:
    std::atomic<PostedStep*> top_{nullptr};
};

} // namespace QuarloCore
