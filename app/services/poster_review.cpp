#include "services/poster_review.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>

#include <algorithm>

namespace Quarlo {

namespace asio = boost::asio;

std::vector<double> posterSampleTimes(double duration) {
    std::vector<double> times;
    for (int i = 0; i < 12; ++i) times.push_back(duration * (0.1 + i * 0.6 / 11));
    return times;
}

ContinuousClock::duration Countdown::timeLeft(ContinuousClock::time_point now) const {
    return std::max(deadline - now, ContinuousClock::duration::zero());
}

double Countdown::fractionLeft(ContinuousClock::time_point now) const {
    if (length <= ContinuousClock::duration::zero()) return 0;
    return std::clamp(std::chrono::duration<double>(timeLeft(now)) / std::chrono::duration<double>(length), 0.0, 1.0);
}

PosterReviewReply::PosterReviewReply(PosterDecision fallback, Countdown countdown)
    : fallback_(std::move(fallback)), countdown_(countdown) {}

PosterReviewReply::~PosterReviewReply() { timer_.cancel(); }

std::shared_ptr<PosterReviewReply> PosterReviewReply::make(PosterDecision fallback,
                                                           ContinuousClock::duration timeLimit) {
    const Countdown countdown{timeLimit, ContinuousClock::now() + timeLimit};
    std::shared_ptr<PosterReviewReply> reply(new PosterReviewReply(std::move(fallback), countdown));
    std::weak_ptr<PosterReviewReply> weak = reply;
    const auto deadline = countdown.deadline;
    auto timer = QuarloCore::spawnTask([weak, deadline]() -> Async<void> {
        try {
            co_await QuarloCore::sleepUntil(deadline);
        } catch (...) {}
        if (co_await QuarloCore::isCancelled()) co_return;
        if (auto self = weak.lock()) self->end(self->fallback_, /*fromTimer=*/true);
    });
    bool ended = false;
    {
        std::lock_guard lock(reply->mutex_);
        if (reply->phase_ == Phase::open)
            reply->timer_ = timer;
        else
            ended = true;
    }
    if (ended) timer.cancel();
    return reply;
}

bool PosterReviewReply::end(std::optional<PosterDecision> decision, bool fromTimer) {
    Waiter waiter;
    QuarloCore::TaskHandle timer;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::open) return false;
        if (fromTimer && isHeld_) return false;
        waiter = std::move(waiter_);
        waiter_ = nullptr;
        timer = std::move(timer_);
        timer_ = {};
        phase_ = decision ? Phase::answered : Phase::cancelled;
        decision_ = decision;
    }
    timer.cancel();
    if (waiter) waiter(std::move(decision));
    return true;
}

bool PosterReviewReply::answer(PosterDecision decision) { return end(std::move(decision), false); }
bool PosterReviewReply::cancel() { return end(std::nullopt, false); }

bool PosterReviewReply::isOpen() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::open;
}

void PosterReviewReply::hold() {
    QuarloCore::TaskHandle timer;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::open) return;
        timer = std::move(timer_);
        timer_ = {};
        isHeld_ = true;
    }
    timer.cancel();
}

void PosterReviewReply::wait(Waiter waiter) {
    std::optional<std::optional<PosterDecision>> now;
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::open) {
            waiter_ = std::move(waiter);
            return;
        }
        now = decision_;
    }
    waiter(std::move(*now));
}

Async<PosterDecision> PosterReviewReply::decision() {
    if (co_await QuarloCore::isCancelled()) cancel();
    auto self = shared_from_this();
    using Signature = void(std::exception_ptr, std::optional<PosterDecision>);
    auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
        [self](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto held = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
            if (slot.is_connected()) {
                std::weak_ptr<PosterReviewReply> weak = self;
                slot.assign([weak](asio::cancellation_type) {
                    if (auto reply = weak.lock()) reply->cancel();
                });
            }
            // Resumed once, on the waiting task's own executor, after the lock is released.
            self->wait([held, executor](std::optional<PosterDecision> decision) {
                asio::post(executor, [held, decision = std::move(decision)]() mutable {
                    auto handler = std::move(**held);
                    held->reset();
                    std::move(handler)(nullptr, std::move(decision));
                });
            });
        },
        asio::use_awaitable);
    if (!result) throw QuarloCore::CancellationError();
    co_return std::move(*result);
}

} // namespace Quarlo
