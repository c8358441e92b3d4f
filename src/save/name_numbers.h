// Where the numbered names of a save go on from.
#pragma once

#include <string>
#include <unordered_map>

namespace velmora {

// The number each clashing path of one save goes on from, so that k files
// of one name in one folder cost k tries, not k * k / 2. Only paths that
// clashed are kept.
class NameNumbers {
public:
    unsigned Next(const std::string& path) const {
        auto it = next_.find(path);
        return it == next_.end() ? 0 : it->second;
    }
    void Remember(const std::string& path, unsigned next) { next_[path] = next; }

private:
    std::unordered_map<std::string, unsigned> next_;
};

}  // namespace velmora
