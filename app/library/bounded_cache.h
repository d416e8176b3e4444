// Values by key, at most `Limit` of them: the one used longest ago goes when a new one comes,
// one at a time (dropping thousands at once would hold the paint that does it).
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace Quarlo {

template <class Value, std::size_t Limit>
class BoundedCache {
public:
    static constexpr std::size_t limit = Limit;

    // The value of `key`, now the one used last; null when there is none.
    Value* find(const std::string& key) {
        const auto found = values_.find(key);
        if (found == values_.end()) return nullptr;
        order_.splice(order_.end(), order_, found->second.second);
        return &found->second.first;
    }
    // Keeps `value` under `key`, used last, in place of what the key had.
    Value& put(const std::string& key, Value value) {
        if (Value* kept = find(key)) {
            *kept = std::move(value);
            return *kept;
        }
        if (values_.size() >= limit) {
            values_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(key);
        return values_.emplace(key, std::pair(std::move(value), std::prev(order_.end()))).first->second.first;
    }
    // Takes the value of `key` out.
    std::optional<Value> take(const std::string& key) {
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        std::optional<Value> value(std::move(found->second.first));
        order_.erase(found->second.second);
        values_.erase(found);
        return value;
    }
    void erase(const std::string& key) { take(key); }
    void clear() {
        values_.clear();
        order_.clear();
    }
    std::size_t size() const { return values_.size(); }
    // Frees up to `count` of the values used longest ago; whether some are left.
    bool dropOldest(std::size_t count) {
        for (; count > 0 && !order_.empty(); --count) {
            values_.erase(order_.front());
            order_.pop_front();
        }
        return !order_.empty();
    }

private:
    std::unordered_map<std::string, std::pair<Value, std::list<std::string>::iterator>> values_;
    std::list<std::string> order_;  // used longest ago first
};

} // namespace Quarlo
