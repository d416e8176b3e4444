#include "common/model_task.h"
#include "support/app/event_loop.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Quarlo;
using namespace std::chrono_literals;
using Quarlo::Testing::processUntil;

namespace {

// Counts the core tasks that have ended, whatever their outcome.
std::atomic<int> endedTasks{0};

Async<int> work(int value, std::chrono::microseconds delay) {
    struct Ended {
        ~Ended() { ++endedTasks; }
    } ended;
    if (delay.count() > 0) co_await QuarloCore::sleep(delay);
    co_await QuarloCore::checkCancellation();
    co_return value;
}

// A model that records what reached it, and checks that it is on the main thread and alive.
class CountingModel : public QObject {
public:
    explicit CountingModel(std::set<int>* delivered) : delivered_(delivered) {}
    ~CountingModel() override { alive_ = false; }

    void request(int value, std::chrono::microseconds delay) {
        current_ = value;
        task_.start<int>(work(value, delay), [this](Outcome<int> outcome) {
            EXPECT_TRUE(alive_);
            EXPECT_EQ(QThread::currentThread(), thread());
            EXPECT_TRUE(outcome.succeeded());
            EXPECT_EQ(outcome.get(), current_) << "a replaced task delivered";
            delivered_->insert(outcome.get());
        });
    }
    void cancel() { task_.cancel(); }
    bool isRunning() const { return task_.isRunning(); }

private:
    std::set<int>* delivered_;
    int current_ = -1;
    bool alive_ = true;
    ModelTask task_;
};

} // namespace

TEST(ModelTask, DeliversTheOutcomeOnTheMainThread) {
    std::set<int> delivered;
    CountingModel model(&delivered);
    model.request(7, 0us);
    EXPECT_TRUE(model.isRunning());
    ASSERT_TRUE(processUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, std::set<int>{7});
    EXPECT_FALSE(model.isRunning());
}

TEST(ModelTask, DeliversFailuresAndCancellationReachesTheCoreTaskAtOnce) {
    ModelTask task;
    std::optional<std::string> failure;
    task.startTask(
        []() -> Async<int> {
            throw std::runtime_error("no bucket");
            co_return 0;
        },
        [&](Outcome<int> outcome) {
            try {
                outcome.get();
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
    ASSERT_TRUE(processUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "no bucket");

    // A long sleep ends as soon as the cancel reaches it, and nothing is delivered.
    std::atomic<bool> sawCancellation{false};
    bool delivered = false;
    task.startTask(
        [&sawCancellation]() -> Async<int> {
            try {
                co_await QuarloCore::sleep(60s);
            } catch (const QuarloCore::CancellationError&) {
                sawCancellation = true;
                throw;
            }
            co_return 1;
        },
        [&](Outcome<int>) { delivered = true; });
    task.cancel();
    EXPECT_FALSE(task.isRunning());
    ASSERT_TRUE(processUntil([&] { return sawCancellation.load(); }, 5s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(ModelTask, UnderLoadNothingArrivesAfterItsCancelOrAfterItsModel) {
    endedTasks = 0;
    int started = 0;
    std::set<int> delivered;
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> delay(0, 300);
    std::uniform_int_distribution<int> action(0, 9);

    std::vector<std::unique_ptr<CountingModel>> models;
    for (int i = 0; i < 20; ++i) models.push_back(std::make_unique<CountingModel>(&delivered));
    // Cancelled or orphaned right after their start, so they cannot have been delivered before.
    std::set<int> dropped;
    std::vector<int> latest(models.size(), -1);

    for (int value = 0; value < 1000; ++value) {
        const std::size_t index = static_cast<std::size_t>(value) % models.size();
        models[index]->request(value, std::chrono::microseconds(delay(random)));
        ++started;
        latest[index] = value;
        switch (action(random)) {
        case 0:
            models[index]->cancel();
            dropped.insert(value);
            latest[index] = -1;
            break;
        case 1: // the model goes away mid-task and a new one takes its place
            models[index] = std::make_unique<CountingModel>(&delivered);
            dropped.insert(value);
            latest[index] = -1;
            break;
        default: break;
        }
        if (value % 50 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(processUntil([&] { return endedTasks.load() == started; }));
    // Every outcome is posted before its task counts as ended; deliver what is queued.
    ASSERT_TRUE(processUntil([&] {
        return std::none_of(models.begin(), models.end(), [](const auto& model) { return model->isRunning(); });
    }));
    for (int value : dropped) EXPECT_FALSE(delivered.count(value)) << value << " arrived after its cancel";
    // A replaced task never delivers (the model checks); the last request of each model does.
    for (int value : latest)
        if (value >= 0) EXPECT_TRUE(delivered.count(value)) << value;
    EXPECT_GT(dropped.size(), 100u);
}
