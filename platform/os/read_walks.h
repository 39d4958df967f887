// Which parts of a mapped file a long walk of reads has left behind.
//
// A walk that reads a file from one end to the other (an export, a check, a
// copy) leaves every page it touched mapped into the process, so its
// resident size grows with the file although each page is read once. The
// windows such a walk has passed can be given back: the system keeps their
// pages in its cache, and a later read maps them again. Reads that jump
// about the file (searches) never make a walk, so the pages they use stay
// mapped and cost no fault.
//
// A walk is a run of reads into blocks of the file not read before, each
// beginning near where the walk's last such read ended (or, on a walk
// backwards, ending near where it began: a tree read from its last leaf, a
// scan in descending order). Several walks are
// followed at once, so reads elsewhere in between (a header read before
// every batch of records, the index pages above a leaf) neither break a walk
// nor count as one. What a walk has passed is given back in windows of
// 1 MiB, once it has moved on a few windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::os {

class ReadWalks {
 public:
  static constexpr unsigned kWindowShift = 20;
  static constexpr uint64_t kWindowBytes = uint64_t{1} << kWindowShift;
  // A walk gives windows back only once it has moved on this often: a
  // search reads a leaf and perhaps the next one, but four windows read one
  // after another are no coincidence of searches.
  static constexpr uint64_t kStepsBeforeRelease = 3;
  // Reads are followed only where they reach a block of the file not read
  // since it was last given back: the system maps a file's pages in such
  // blocks when one of them is read, and further reads there cost nothing.
  static constexpr unsigned kBlockShift = 16;
  static constexpr uint64_t kBlockBytes = uint64_t{1} << kBlockShift;
  // How far from the end of a walk's last followed read the next one may
  // begin: the next block, a walk's reads within a block are not seen.
  static constexpr uint64_t kNearBytes = 2 * kBlockBytes;

  // The windows first to end - 1, none when first >= end.
  struct Windows {
    uint64_t first = 0;
    uint64_t end = 0;
    bool Empty() const { return first >= end; }
    bool operator==(const Windows&) const = default;
  };

  // The reads lie within the first `bytes` bytes of the file (the mapping);
  // reads beyond are not followed. What was read before stays known.
  void Span(uint64_t bytes);
  // Takes a read of the bytes at the offset. Returns the windows that the
  // walk it continues has left behind and that no earlier call returned:
  // never the window where the walk now stands (the window of the read's
  // last byte on a walk forwards, of its first on one backwards) nor the
  // one it came from. A read that begins a walk in the slot of one that has
  // ended gives back what that one kept, unless the read lies there.
  Windows Read(uint64_t offset, uint32_t count);
  // Forgets every walk and every read; the span stays.
  void Clear();

 private:
  struct Walk {
    // The windows the walk has read and not given back: from where it began
    // or last gave windows back to where it stands.
    uint64_t low = 0;
    uint64_t high = 0;
    // The bytes of the walk's last read.
    uint64_t last_begin = 0;
    uint64_t last_end = 0;
    // How many windows the walk has moved on.
    uint64_t steps = 0;
    // The number of the read that last continued the walk; 0 for a slot
    // that holds no walk.
    uint64_t last_read = 0;
    // The directions the walk may take: both until it has moved, neither
    // in a slot that holds no walk.
    bool may_go_on = false;
    bool may_go_back = false;

    // Whether the read of the bytes from offset to end continues the walk.
    bool Continues(uint64_t offset, uint64_t end) const;
    // Moves the walk on with a read it continues; returns what it gives back.
    Windows Take(uint64_t offset, uint64_t end);
  };
  // Walks followed at once: a walk through records, one through leaves and
  // one through the pages above them, with room for reads elsewhere.
  static constexpr size_t kWalks = 4;

  bool BlockRead(uint64_t block) const;
  // Marks the blocks first to last (within the span) as read or not.
  void MarkBlocks(uint64_t first, uint64_t last, bool read);
  // Marks the windows' blocks as not read: they are given back.
  void ForgetReads(Windows windows);

  std::array<Walk, kWalks> walks_{};
  // One bit per block of the span: read since it was last given back.
  std::vector<uint64_t> read_blocks_;
  uint64_t span_blocks_ = 0;
  // The number of reads followed.
  uint64_t reads_ = 0;
  // The walk that took the last read: most reads continue it.
  size_t latest_ = 0;
};

}  // namespace platform::os
