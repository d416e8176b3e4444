// Holds a relay (the process's by default) with a step that waits until released: what is
// posted to it meanwhile waits behind that step.
#pragma once

#include "platform/post_relay.h"

#include <future>

namespace QuarloTest {

class RelayHold {
public:
    // Returns once the relay runs the holding step.
    explicit RelayHold(QuarloCore::PostRelay& relay = QuarloCore::processRelay()) {
        std::promise<void> held;
        auto begun = held.get_future();
        relay.post([&held, go = free_.get_future()]() mutable {
            held.set_value();
            go.wait();
        });
        begun.wait();
    }
    ~RelayHold() { release(); }
    RelayHold(const RelayHold&) = delete;
    RelayHold& operator=(const RelayHold&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        free_.set_value();
    }

private:
    std::promise<void> free_;
    bool released_ = false;
};

} // namespace QuarloTest
