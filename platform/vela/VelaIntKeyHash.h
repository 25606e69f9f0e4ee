#pragma once
// The base library's integer-key hash: a map from integer keys to integer
// values that also answers which values it holds, and lists its entries in
// the order they were added.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class TIntKeyHash {
public:
    // The answer of ValueOf for a key that is not in the map.
    static constexpr std::int64_t kMissing = -1;

    explicit TIntKeyHash(std::size_t buckets = 257) : values_(buckets), valueCounts_(buckets) {}

    // Adds or replaces the value of `key`.
    void Add(std::int64_t key, std::int64_t value) {
        const auto [it, added] = values_.try_emplace(key, value);
        if (!added) {
            Forget(it->second);
            it->second = value;
            for (auto& node : nodes_)
                if (node.first == key) node.second = value;
        } else {
            nodes_.emplace_back(key, value);
        }
        ++valueCounts_[value];
    }
    // The value of `key`, or kMissing.
    std::int64_t ValueOf(std::int64_t key) const {
        const auto it = values_.find(key);
        return it == values_.end() ? kMissing : it->second;
    }
    bool Find(std::int64_t key, std::int64_t& value) const {
        const auto it = values_.find(key);
        if (it == values_.end()) return false;
        value = it->second;
        return true;
    }
    bool ContainsKey(std::int64_t key) const { return values_.count(key) != 0; }
    // Whether some entry has `value` as its value.
    bool ContainsValue(std::int64_t value) const { return valueCounts_.count(value) != 0; }
    std::size_t Count() const { return values_.size(); }
    // (key, value) in the order the keys were first added.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& Nodes() const { return nodes_; }
    void Clear() {
        values_.clear();
        valueCounts_.clear();
        nodes_.clear();
    }

private:
    void Forget(std::int64_t value) {
        const auto it = valueCounts_.find(value);
        if (it != valueCounts_.end() && --it->second == 0) valueCounts_.erase(it);
    }
    std::unordered_map<std::int64_t, std::int64_t> values_;
    std::unordered_map<std::int64_t, int> valueCounts_;
    std::vector<std::pair<std::int64_t, std::int64_t>> nodes_;
};
