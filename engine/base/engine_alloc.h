// The engine's allocation routines.
//
// Blocks are zero-filled; an exhausted heap is reported as engine error 11016
// instead of escaping as std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace torvik {

using EngineBlock = std::vector<uint8_t>;

// A zero-filled block of the size; 11016 when memory is refused.
EngineBlock EngineAlloc(size_t size);
// Resizes the block keeping its contents; added bytes are zero.
void EngineRealloc(EngineBlock& block, size_t size);
// Frees the block's storage and leaves it empty.
void EngineFree(EngineBlock& block);

[[noreturn]] void RaiseOutOfMemory();

// Creates an engine object, reporting an exhausted heap as 11016.
template <typename T, typename... Args>
std::unique_ptr<T> EngineNew(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  }
}

}  // namespace torvik
