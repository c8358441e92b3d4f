/*
 * Keeps one flag for the whole process and lends it out through OperationClaim, whose destructor
 * gives it back.
 */
#include "operations/operation_busy.h"

#include <atomic>
#include <utility>

namespace velmora::operations {
namespace {

std::atomic<bool> busy{false};

}  // namespace

OperationClaim OperationClaim::Try() {
    OperationClaim claim;
    bool expected = false;
    // A failed exchange leaves held_ false, so the losing claim cannot free the winner's flag when
    // it is destroyed.
    claim.held_ = busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    return claim;
}

OperationClaim::~OperationClaim() { Release(); }

OperationClaim::OperationClaim(OperationClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}

OperationClaim& OperationClaim::operator=(OperationClaim&& other) noexcept {
    if (this != &other) {
        Release();
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void OperationClaim::Release() {
    // Clearing held_ first makes a second Release do nothing.
    if (std::exchange(held_, false)) busy.store(false, std::memory_order_release);
}

bool OperationBusy() { return busy.load(std::memory_order_acquire); }

}  // namespace velmora::operations
