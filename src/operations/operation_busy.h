// OperationBusy: at most one long operation runs at a time. The command that
// starts one claims the flag in one step, so two commands can never both see
// it free; the claim is given back when the operation has ended.
#pragma once

namespace velmora::operations {

class OperationClaim {
public:
    // Holds nothing.
    OperationClaim() = default;
    // Claims the flag; Held() tells whether it was free.
    static OperationClaim Try();
    ~OperationClaim();
    OperationClaim(OperationClaim&& other) noexcept;
    OperationClaim& operator=(OperationClaim&& other) noexcept;
    OperationClaim(const OperationClaim&) = delete;
    OperationClaim& operator=(const OperationClaim&) = delete;

    bool Held() const { return held_; }
    void Release();

private:
    bool held_ = false;
};

// Whether an operation holds the flag now.
bool OperationBusy();

}  // namespace velmora::operations
