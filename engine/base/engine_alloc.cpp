/*
 * Implements engine blocks on a byte vector, so allocating is resizing an empty block, and refused
 * memory becomes an engine error.
 */
#include "engine/base/engine_alloc.h"

#include <stdexcept>

#include "engine/base/engine_error.h"

namespace torvik {

void RaiseOutOfMemory() { RaiseEngineError(kErrOutOfMemory, "", "", "", ""); }

EngineBlock EngineAlloc(size_t size) {
  EngineBlock block;
  EngineRealloc(block, size);
  return block;
}

void EngineRealloc(EngineBlock& block, size_t size) {
  try {
    block.resize(size);
  } catch (const std::bad_alloc&) {
    RaiseOutOfMemory();
  } catch (const std::length_error&) {
    RaiseOutOfMemory();
  }
}

void EngineFree(EngineBlock& block) {
  block.clear();
  // clear alone keeps the capacity; this requests its release.
  block.shrink_to_fit();
}

}  // namespace torvik
