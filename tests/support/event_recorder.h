// An event sink that keeps what an engine reported, and an opener that serves
// images held in memory under made-up paths, for tests of what the engines
// tell a front end and of how they reach their devices.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "disk/device_opener.h"
#include "disk/progress_context.h"

namespace velmora::test {

struct EventRecorder final : EventSink {
    std::vector<EngineEvent> events;
    void OnEvent(const EngineEvent& event) override { events.push_back(event); }

    // The events of one type, in order.
    template <class Event>
    std::vector<Event> Of() const {
        std::vector<Event> found;
        for (const EngineEvent& event : events)
            if (const auto* typed = std::get_if<Event>(&event)) found.push_back(*typed);
        return found;
    }
};

// Serves each image by its path, through make (the bytes to a handle), and
// nothing else; the paths asked for are kept.
class MemoryOpener {
public:
    using Make = std::function<SharedDevice(const std::vector<uint8_t>& bytes, const std::string& path)>;

    explicit MemoryOpener(std::map<std::string, std::vector<uint8_t>> images, Make make = {})
        : images_(std::move(images)), make_(std::move(make)) {}

    DeviceOpener Opener() {
        return [this](const std::string& path, platform::OpenError* error) -> SharedDevice {
            std::lock_guard lock(mutex_);
            asked_.push_back(path);
            auto it = images_.find(path);
            if (it == images_.end()) {
                if (error) *error = {ENOENT, path + ": no such image in memory"};
                return nullptr;
            }
            if (make_) return make_(it->second, path);
            return std::make_shared<const platform::DeviceHandle>(platform::DeviceHandle::FromBytes(it->second));
        };
    }
    std::vector<std::string> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::map<std::string, std::vector<uint8_t>> images_;
    Make make_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

}  // namespace velmora::test
