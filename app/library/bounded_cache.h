// Values by key, at most `Limit` of them, or values whose weights add up to at most `Limit`
// (bytes of pictures): the ones used longest ago go when a new one comes, only as many as make
// its room (dropping thousands at once would hold the paint that does it).
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Quarlo {

// Each value weighs one: the limit is a count.
struct OneEach {
    template <class Value>
    std::size_t operator()(const Value&) const {
        return 1;
    }
};

template <class Value, std::size_t Limit, class Weight = OneEach>
class BoundedCache {
public:
    static constexpr std::size_t limit = Limit;

    // The value of `key`, now the one used last; null when there is none.
    Value* find(const std::string& key) {
        const auto found = values_.find(key);
        if (found == values_.end()) return nullptr;
        order_.splice(order_.end(), order_, found->second.place);
        return &found->second.value;
    }
    // Keeps `value` under `key`, used last, in place of what the key had. A value heavier
    // than the whole limit is kept alone.
    Value& put(const std::string& key, Value value) {
        const std::size_t weight = Weight{}(value);
        if (const auto found = values_.find(key); found != values_.end()) {
            order_.splice(order_.end(), order_, found->second.place);
            weight_ = weight_ - found->second.weight + weight;
            found->second.value = std::move(value);
            found->second.weight = weight;
        } else {
            order_.push_back(key);
            values_.emplace(key, Slot{std::move(value), weight, std::prev(order_.end())});
            weight_ += weight;
        }
        while (weight_ > limit && values_.size() > 1) dropFront();
        return values_.find(key)->second.value;
    }
    // Takes the value of `key` out.
    std::optional<Value> take(const std::string& key) {
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        std::optional<Value> value(std::move(found->second.value));
        weight_ -= found->second.weight;
        order_.erase(found->second.place);
        values_.erase(found);
        return value;
    }
    void erase(const std::string& key) { take(key); }
    void clear() {
        values_.clear();
        order_.clear();
        weight_ = 0;
    }
    std::size_t size() const { return values_.size(); }
    // What the values weigh together (their count, without a weight).
    std::size_t weight() const { return weight_; }
    // Frees up to `count` of the values used longest ago; whether some are left.
    bool dropOldest(std::size_t count) {
        for (; count > 0 && !order_.empty(); --count) dropFront();
        return !order_.empty();
    }

private:
    struct Slot {
        Value value;
        std::size_t weight;
        std::list<std::string>::iterator place;
    };

    void dropFront() {
        const auto found = values_.find(order_.front());
        weight_ -= found->second.weight;
        values_.erase(found);
        order_.pop_front();
    }

    std::unordered_map<std::string, Slot> values_;
    std::list<std::string> order_; // used longest ago first
    std::size_t weight_ = 0;
};

} // namespace Quarlo
