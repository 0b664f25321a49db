#pragma once
// The host's memory manager and connection, as the test host plays them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/addin_abi/addin_abi.h"

namespace addin_host {

// Memory manager that records every block it hands out and can refuse an allocation.
// REQUIRES: outlives every object it was given to. Frees its live blocks when destroyed.
class HostMemory final : public platform::T1CMemoryManager {
 public:
  HostMemory() = default;
  ~HostMemory() override;
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;

  platform::HostBool AllocMemory(void** pMemory, uint32_t ulCountByte) override;
  void FreeMemory(void** pMemory) override;

  // The nth allocation from now (1 = the next one) answers false.
  void RefuseAllocation(int nth);
  // Number of AllocMemory calls so far, refused ones included.
  int allocations() const { return allocations_; }
  // Size of a live block handed out here, or -1 when `block` is not one.
  int64_t BlockSize(const void* block) const;
  size_t live_blocks() const { return blocks_.size(); }

 private:
  std::map<const void*, uint32_t> blocks_;
  int allocations_ = 0;
  int refuse_at_ = 0;
};

struct ReportedError {
  uint16_t code;
  std::u16string source;
  std::u16string description;
  int32_t status;
};

// Connection that records every error the add-in reports.
class HostConnection final : public platform::TAddInDefBase {
 public:
  platform::HostBool AddError(uint16_t wcode, const char16_t* source, const char16_t* descr,
                              int32_t scode) override;
  const std::vector<ReportedError>& errors() const { return errors_; }
  void Clear() { errors_.clear(); }

 private:
  std::vector<ReportedError> errors_;
};

}  // namespace addin_host
