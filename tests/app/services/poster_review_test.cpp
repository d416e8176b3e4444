#include "services/poster_review.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace Quarlo;
using namespace std::chrono_literals;

namespace {
PosterImage image(std::string name) { return PosterImage{std::move(name), {1, 2}, 4, 3, 1.5}; }

std::future<QuarloCore::Outcome<PosterDecision>> waitFor(const std::shared_ptr<PosterReviewReply>& reply,
                                                         QuarloCore::TaskHandle* handle = nullptr) {
    auto promise = std::make_shared<std::promise<QuarloCore::Outcome<PosterDecision>>>();
    auto future = promise->get_future();
    auto task =
        QuarloCore::spawn<PosterDecision>(reply->decision(), [promise](QuarloCore::Outcome<PosterDecision> outcome) {
            promise->set_value(std::move(outcome));
        });
    if (handle) *handle = task;
    return future;
}
} // namespace

TEST(PosterReviewReply, TheFirstAnswerDecides) {
    auto reply = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    EXPECT_TRUE(reply->isOpen());
    EXPECT_TRUE(reply->answer(PosterDecision::poster(image("a"))));
    EXPECT_FALSE(reply->answer(PosterDecision::noPoster()));
    EXPECT_FALSE(reply->cancel());
    EXPECT_FALSE(reply->isOpen());
    EXPECT_EQ(QuarloCore::runBlocking(reply->decision()), PosterDecision::poster(image("a")))
        << "answered before the wait";

    auto waiting = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    auto future = waitFor(waiting);
    EXPECT_TRUE(waiting->answer(PosterDecision::poster(image("b"))));
    EXPECT_EQ(future.get().get(), PosterDecision::poster(image("b")));
}

TEST(PosterReviewReply, TimesOutWithTheFallbackUnlessHeld) {
    auto zero = PosterReviewReply::make(PosterDecision::poster(image("fallback")), 0s);
    EXPECT_EQ(QuarloCore::runBlocking(zero->decision()), PosterDecision::poster(image("fallback")));
    EXPECT_FALSE(zero->isOpen());
    EXPECT_FALSE(zero->answer(PosterDecision::noPoster()));

    auto soon = PosterReviewReply::make(PosterDecision::noPoster(), 50ms);
    EXPECT_EQ(waitFor(soon).get().get(), PosterDecision::noPoster());

    auto held = PosterReviewReply::make(PosterDecision::noPoster(), 500ms);
    held->hold();
    auto future = waitFor(held);
    EXPECT_EQ(future.wait_until(std::chrono::steady_clock::now() + 900ms), std::future_status::timeout);
    EXPECT_TRUE(held->isOpen()) << "a held review does not time out";
    held->hold();
    EXPECT_TRUE(held->answer(PosterDecision::poster(image("mine"))));
    EXPECT_EQ(future.get().get(), PosterDecision::poster(image("mine")));
}

TEST(PosterReviewReply, CancellingTheWaitCancelsTheReview) {
    auto reply = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    QuarloCore::TaskHandle task;
    auto future = waitFor(reply, &task);
    task.cancel();
    EXPECT_TRUE(future.get().cancelled());
    EXPECT_FALSE(reply->isOpen());
    EXPECT_FALSE(reply->answer(PosterDecision::noPoster()));

    auto cancelled = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    EXPECT_TRUE(cancelled->cancel());
    EXPECT_THROW(QuarloCore::runBlocking(cancelled->decision()), QuarloCore::CancellationError);
}

TEST(PosterReviewReply, CountdownAndRequests) {
    const auto now = ContinuousClock::now();
    const Countdown countdown{20s, now + 20s};
    EXPECT_DOUBLE_EQ(countdown.fractionLeft(now + 5s), 0.75);
    EXPECT_EQ(countdown.timeLeft(now + 30s), ContinuousClock::duration::zero());
    EXPECT_EQ((Countdown{0s, now}).fractionLeft(now), 0);

    auto a = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    auto b = PosterReviewReply::make(PosterDecision::noPoster(), 60s);
    const auto selection = PosterSelection::selected(image("p"));
    EXPECT_NE((PosterReviewRequest{selection, {}, std::nullopt, a}),
              (PosterReviewRequest{selection, {}, std::nullopt, b}));
    EXPECT_EQ((PosterReviewRequest{selection, {}, std::nullopt, a}),
              (PosterReviewRequest{PosterSelection::failed("x"), {}, std::nullopt, a}));
    const auto times = posterSampleTimes(110);
    ASSERT_EQ(times.size(), 12u);
    EXPECT_DOUBLE_EQ(times.front(), 11);
    EXPECT_DOUBLE_EQ(times.back(), 77);
}
