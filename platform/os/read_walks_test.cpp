#include "platform/os/read_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform::os {
namespace {

constexpr uint64_t kWindow = ReadWalks::kWindowBytes;
constexpr uint32_t kPage = 4096;

struct Read {
  uint64_t offset;
  uint32_t count;
};

// What a sequence of reads gave back: the windows, one flag per window of
// the span, and whether a read's own window was ever among them.
struct GivenBack {
  std::vector<bool> windows;
  int releases = 0;
  bool twice = false;
  bool own_window = false;
  // Reads, other than of the header, of a window given back before: a walk
  // that gives back what it still reads has its pages mapped again.
  int reads_given_back = 0;
  // The read after which the first window came back; -1 for none.
  int first_release_at = -1;

  uint64_t Count() const {
    uint64_t count = 0;
    for (const bool given : windows) count += given ? 1 : 0;
    return count;
  }
};

GivenBack Replay(const std::vector<Read>& reads, uint64_t span_windows) {
  ReadWalks walks;
  walks.Span(span_windows * kWindow);
  GivenBack result;
  result.windows.assign(span_windows, false);
  for (size_t i = 0; i < reads.size(); ++i) {
    const Read& read = reads[i];
    for (uint64_t w = read.offset / kWindow;
         read.offset != 0 && w < span_windows && w <= (read.offset + read.count - 1) / kWindow;
         ++w) {
      if (result.windows[w]) ++result.reads_given_back;
    }
    const ReadWalks::Windows behind = walks.Read(read.offset, read.count);
    if (behind.Empty()) continue;
    ++result.releases;
    if (result.first_release_at < 0) result.first_release_at = static_cast<int>(i);
    const uint64_t own = behind.first > read.offset / kWindow
                             ? read.offset / kWindow
                             : (read.offset + read.count - 1) / kWindow;
    if (behind.first <= own && own < behind.end) result.own_window = true;
    for (uint64_t w = behind.first; w < behind.end && w < span_windows; ++w) {
      if (result.windows[w]) result.twice = true;
      result.windows[w] = true;
    }
  }
  return result;
}

// Reads of `count` bytes one after another from `from` up to `to`, with a
// read of the header page after every `header_every` reads (0: none).
std::vector<Read> Walk(uint64_t from, uint64_t to, uint32_t count, int header_every = 0) {
  std::vector<Read> reads;
  int since_header = 0;
  for (uint64_t offset = from; offset + count <= to; offset += count) {
    reads.push_back({offset, count});
    if (header_every > 0 && ++since_header == header_every) {
      reads.push_back({0, 512});
      since_header = 0;
    }
  }
  return reads;
}

// The reads of `reads` in the opposite order.
std::vector<Read> Backwards(std::vector<Read> reads) {
  std::reverse(reads.begin(), reads.end());
  return reads;
}

// Runs of 202 records of 162 bytes, each beginning 150 records after the
// last one began, as a scan reads them when it starts a run at the first
// record it has not handed out.
std::vector<Read> OverlappingRuns(uint64_t windows) {
  std::vector<Read> reads;
  for (uint64_t offset = 0; offset + 202 * 162 <= windows * kWindow; offset += 150 * 162) {
    reads.push_back({offset, 202 * 162});
  }
  return reads;
}

// Leaves in windows 0 to 7 and the pages above them in windows 12 to 15,
// read in turn: a page above for every 64 leaves.
std::vector<Read> LeavesAndPagesAbove() {
  const std::vector<Read> leaves = Walk(0, 8 * kWindow, kPage);
  const std::vector<Read> above = Walk(12 * kWindow, 16 * kWindow, kPage);
  std::vector<Read> reads;
  for (size_t i = 0; i < leaves.size(); ++i) {
    reads.push_back(leaves[i]);
    if (i % 64 == 0) reads.push_back(above[i / 64]);
  }
  return reads;
}

// A walk through a file gives back every window it has passed but the last
// one, each once, and begins only after it has moved on a few windows; reads of the header
// between, records that straddle windows and a second walk through other
// pages do not hide it, forwards or backwards.
TEST(ReadWalksTest, AWalkGivesBackEveryWindowItHasPassedOnce) {
  constexpr uint64_t kWindows = 16;
  const struct {
    const char* name;
    std::vector<Read> reads;
    // The windows given back: from up to to - 1.
    uint64_t from;
    uint64_t to;
  } cases[] = {
      {"pages", Walk(0, kWindows * kWindow, kPage), 0, kWindows - 2},
      {"records of 173 bytes, straddling windows", Walk(0, kWindows * kWindow, 173), 0,
       kWindows - 2},
      {"runs that begin a little before the last one ended", OverlappingRuns(kWindows), 0,
       kWindows - 2},
      {"a header read every 16 reads", Walk(0, kWindows * kWindow, kPage, 16), 0, kWindows - 2},
      {"copy chunks of 4 windows", Walk(0, kWindows * kWindow, 4 * kWindow), 0, kWindows - 2},
      {"leaves, with the pages above them elsewhere", LeavesAndPagesAbove(), 0, 6},
      {"a walk that begins in the middle", Walk(5 * kWindow + 100, kWindows * kWindow, kPage), 5,
       kWindows - 2},
      {"pages backwards", Backwards(Walk(0, kWindows * kWindow, kPage)), 2, kWindows},
      {"records backwards", Backwards(Walk(0, kWindows * kWindow, 173)), 2, kWindows},
      {"a tree read from its last leaf", Backwards(LeavesAndPagesAbove()), 2, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GivenBack given = Replay(c.reads, kWindows);
    EXPECT_FALSE(given.twice);
    EXPECT_FALSE(given.own_window);
    EXPECT_EQ(given.reads_given_back, 0);
    for (uint64_t w = 0; w < kWindows; ++w) {
      EXPECT_EQ(given.windows[w], w >= c.from && w < c.to) << "window " << w;
    }
  }
  // Nothing comes back before the walk has moved on kStepsBeforeRelease
  // windows.
  const std::vector<Read> pages = Walk(0, kWindows * kWindow, kPage);
  const GivenBack given = Replay(pages, kWindows);
  ASSERT_GE(given.first_release_at, 0);
  EXPECT_EQ(pages[given.first_release_at].offset / kWindow, ReadWalks::kStepsBeforeRelease);
}

// Searches read pages all over the file, a leaf and the next one at times,
// now and then one in the window after another's: none of that is a walk,
// so all of it stays mapped. Too many walks at once
// are not followed either.
TEST(ReadWalksTest, SearchesGiveNothingBack) {
  constexpr uint64_t kWindows = 64;
  std::vector<Read> searches;
  for (uint64_t i = 0; i < 2000; ++i) {
    // The root and the page above the leaves, then a leaf, its successor
    // or predecessor and ten records, each in a window far from the last
    // read's.
    searches.push_back({0, kPage});
    searches.push_back({40 * kWindow + (i % 7) * kPage, kPage});
    const uint64_t leaf = (i * 5) % 32 + 1;
    searches.push_back({leaf * kWindow + kWindow - kPage, kPage});
    searches.push_back({(i % 2 == 0 ? leaf + 1 : leaf - 1) * kWindow, kPage});
    for (uint64_t r = 0; r < 10; ++r) {
      searches.push_back({(48 + (i * 7 + r * 3) % 16) * kWindow + r * 300, 300});
    }
  }
  std::vector<Read> five_walks;
  for (uint64_t step = 0; step < 8 * kWindow / kPage; ++step) {
    for (uint64_t walk = 0; walk < 5; ++walk) {
      five_walks.push_back({walk * 12 * kWindow + step * kPage, kPage});
    }
  }
  // A page read over and over (a header, the root) and reads that each
  // land in the window after the last one, far from where it ended.
  std::vector<Read> next_windows;
  for (uint64_t w = 1; w < kWindows; ++w) {
    next_windows.push_back({0, kPage});
    next_windows.push_back({w * kWindow + kWindow / 2, kPage});
  }
  const struct {
    const char* name;
    std::vector<Read> reads;
  } cases[] = {
      {"searches", searches},
      {"reads in the next window, far apart", next_windows},
      {"five walks at once", five_walks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Replay(c.reads, kWindows).Count(), 0u);
  }
}

// What was given back is read anew by the next walk and given back again;
// what lies beyond the span is never followed.
TEST(ReadWalksTest, WhatWasGivenBackIsFollowedAgainWithinTheSpan) {
  constexpr uint64_t kWindows = 8;
  const std::vector<Read> pages = Walk(0, kWindows * kWindow, kPage);
  std::vector<Read> twice = pages;
  twice.insert(twice.end(), pages.begin(), pages.end());
  ReadWalks walks;
  walks.Span(kWindows * kWindow);
  std::vector<int> given(kWindows, 0);
  for (const Read& read : twice) {
    const ReadWalks::Windows behind = walks.Read(read.offset, read.count);
    for (uint64_t w = behind.first; w < behind.end; ++w) ++given[w];
  }
  // The first walk ends standing in the last window and keeps the one
  // before, which stay mapped; the second one sees nothing new there and
  // ends two windows earlier.
  for (uint64_t w = 0; w < kWindows; ++w) {
    EXPECT_EQ(given[w], w + 4 < kWindows ? 2 : (w + 2 < kWindows ? 1 : 0)) << "window " << w;
  }

  ReadWalks short_span;
  short_span.Span(kWindow + 100);
  for (const Read& read : pages) EXPECT_TRUE(short_span.Read(read.offset, read.count).Empty());
}

// A walk that has ended gives back what it kept once its slot is taken by
// a new one; a walk too short to count as one keeps its windows.
TEST(ReadWalksTest, AnEndedWalkGivesBackWhatItKeptWhenItsSlotIsTaken) {
  constexpr uint64_t kWindows = 32;
  std::vector<Read> reads = Walk(0, 8 * kWindow, kPage);
  const std::vector<Read> short_walk = Walk(10 * kWindow, 12 * kWindow, kPage);
  reads.insert(reads.end(), short_walk.begin(), short_walk.end());
  // Searches in far windows, more than there are slots, twice over.
  for (int round = 0; round < 2; ++round) {
    for (uint64_t w = 16; w < 32; w += 3) reads.push_back({w * kWindow, kPage});
  }
  const GivenBack given = Replay(reads, kWindows);
  EXPECT_FALSE(given.twice);
  for (uint64_t w = 0; w < kWindows; ++w) {
    EXPECT_EQ(given.windows[w], w < 8) << "window " << w;
  }
}

// A cleared walk begins again where the next read is: without the clear,
// the read in window kStepsBeforeRelease would give back the ones before it.
TEST(ReadWalksTest, AClearedWalkBeginsAgain) {
  constexpr uint64_t kSteps = ReadWalks::kStepsBeforeRelease;
  ReadWalks walks;
  walks.Span(4 * kSteps * kWindow);
  uint64_t offset = 0;
  for (; offset < kSteps * kWindow; offset += kPage) {
    EXPECT_TRUE(walks.Read(offset, kPage).Empty());
  }
  walks.Clear();
  for (; offset < 2 * kSteps * kWindow; offset += kPage) {
    EXPECT_TRUE(walks.Read(offset, kPage).Empty());
  }
  EXPECT_EQ(walks.Read(offset, kPage), (ReadWalks::Windows{kSteps, 2 * kSteps - 1}));
  // Reads at the very end of the offsets do not wrap.
  EXPECT_TRUE(walks.Read(UINT64_MAX - 10, 100).Empty());
  EXPECT_TRUE(walks.Read(UINT64_MAX, 0).Empty());
}

}  // namespace
}  // namespace platform::os
