/*
 * Host-side memory and error reporting for add-ins. HostMemory tracks each block it hands out by
 * address and size, can refuse one chosen allocation, and frees whatever is left when it is
 * destroyed. HostConnection keeps every error reported to it.
 */
#include "testing/addin_host/host_memory.h"

#include <cstdlib>

namespace addin_host {

HostMemory::~HostMemory() {
  for (auto& [block, size] : blocks_) std::free(const_cast<void*>(block));
}

platform::HostBool HostMemory::AllocMemory(void** pMemory, uint32_t ulCountByte) {
  ++allocations_;
  if (pMemory == nullptr) return platform::kHostFalse;
  // refuse_at_ counts down once per call that has a valid pointer: after RefuseAllocation(2), the
  // second such call fails and later calls succeed again.
  if (refuse_at_ > 0 && --refuse_at_ == 0) return platform::kHostFalse;
  // A zero-byte request still gets a real block, but its recorded size stays 0.
  void* block = std::malloc(ulCountByte == 0 ? 1 : ulCountByte);
  if (block == nullptr) return platform::kHostFalse;
  blocks_[block] = ulCountByte;
  *pMemory = block;
  return platform::kHostTrue;
}

void HostMemory::FreeMemory(void** pMemory) {
  if (pMemory == nullptr || *pMemory == nullptr) return;
  // Only blocks from this HostMemory are freed; an unknown pointer is just set to null.
  if (blocks_.erase(*pMemory) == 1) std::free(*pMemory);
  *pMemory = nullptr;
}

void HostMemory::RefuseAllocation(int nth) { refuse_at_ = nth; }

int64_t HostMemory::BlockSize(const void* block) const {
  auto it = blocks_.find(block);
  return it == blocks_.end() ? -1 : it->second;
}

platform::HostBool HostConnection::AddError(uint16_t wcode, const char16_t* source,
                                            const char16_t* descr, int32_t scode) {
  // A null source or description is stored as empty text.
  errors_.push_back(ReportedError{wcode, source ? source : u"", descr ? descr : u"", scode});
  return platform::kHostTrue;
}

}  // namespace addin_host
