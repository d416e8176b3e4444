#include "common/image_threads.h"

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
    static auto* shared = new ImageQueue;  // never destroyed: a late image thread may still finish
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

} // namespace

void runImageWork(std::function<void()> work) {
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

} // namespace Quarlo
