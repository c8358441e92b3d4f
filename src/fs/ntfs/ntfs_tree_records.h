// What an NTFS tree build keeps per record number while it runs: the first
// value set for each number. Numbers of a healthy MFT run densely from 0, so
// they index a vector; a number far beyond those set so far (a hostile record
// may claim any 32-bit number) goes to a hash map, so the vector never grows
// much past twice the values it holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velmora {

// Value{} stands for "none set".
template <class Value>
class RecordTable {
public:
    Value Find(uint32_t record) const {
        if (record < dense_.size() && dense_[record] != Value{}) return dense_[record];
        if (sparse_.empty()) return Value{};
        auto it = sparse_.find(record);
        return it == sparse_.end() ? Value{} : it->second;
    }

    // False when the number has a value already, which stays.
    bool Set(uint32_t record, Value value) {
        if (Find(record) != Value{}) return false;
        ++count_;
        if (record >= dense_.size() && uint64_t{record} < 2 * count_ + kSlack) {
            dense_.resize(std::max<size_t>(size_t{record} + 1, dense_.size() * 3 / 2));
        }
        if (record < dense_.size()) dense_[record] = value;
        else sparse_.emplace(record, value);
        return true;
    }

private:
    static constexpr uint64_t kSlack = 1 << 16;

    std::vector<Value> dense_;
    std::unordered_map<uint32_t, Value> sparse_;
    uint64_t count_ = 0;
};

}  // namespace velmora
