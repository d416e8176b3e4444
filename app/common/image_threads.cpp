#include "common/image_threads.h"

#include "platform/post_relay.h"

#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <mutex>

namespace Quarlo {

namespace {

struct ImageQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    int running = 0;
};

ImageQueue& queue() {
    static auto* shared = new ImageQueue; // never destroyed: a late image thread may still finish
    return *shared;
}

// Runs `work`, then the work that waits, until none is left.
void drain(std::function<void()> work) {
    ImageQueue& images = queue();
    for (;;) {
        work();
        std::lock_guard lock(images.mutex);
        if (images.waiting.empty()) {
            --images.running;
            return;
        }
        work = std::move(images.waiting.front());
        images.waiting.pop_front();
    }
}

void startImageWork(std::function<void()> work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool) {
        work();
        return;
    }
    ImageQueue& images = queue();
    {
        std::lock_guard lock(images.mutex);
        if (images.running >= std::max(1, pool->maxThreadCount() / 2)) {
            images.waiting.push_back(std::move(work));
            return;
        }
        ++images.running;
    }
    pool->start([work = std::move(work)]() mutable { drain(std::move(work)); });
}

} // namespace

void runImageWork(std::function<void()> work) {
    // The main thread's goes through the core's relay: the locks of the queue and of Qt's pool,
    // which the image threads take too, are taken there.
    QuarloCore::postOrRelay([work = std::move(work)]() mutable { startImageWork(std::move(work)); });
}

} // namespace Quarlo
