// The block arena: blocks distinct, aligned and reused by size, regions given back, blocks
// freed on other threads, refused regions; and timetables whose blocks cannot be had.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "block_arena.h"
#include "duration.h"

namespace {

using block_arena::granule;
using block_arena::largest;
using block_arena::region_size;

// A request together with the byte written over it. The size is kept because deallocate wants it
// back along with the pointer, and the mark lets a later check notice that something else wrote
// into the block.
struct Block {
    unsigned char *p;
    std::size_t bytes;
    unsigned char mark;
};

void fill(Block const &b) { std::fill(b.p, b.p + b.bytes, b.mark); }
// Compares each byte with the mark; a block of 0 bytes has none to compare and counts as intact.
bool intact(Block const &b) {
    return std::all_of(b.p, b.p + b.bytes, [&](unsigned char c) { return c == b.mark; });
}

// A refused request comes back with a null p and is not filled, so callers that may be refused
// test p before using the block.
Block take(std::size_t bytes, unsigned char mark) {
    Block b{static_cast<unsigned char *>(block_arena::allocate(bytes)), bytes, mark};
    if (b.p)
        fill(b);
    return b;
}

// Clearing the low bits gives the region's first address, which relies on region_size being a
// power of two and on regions starting at multiples of it.
std::uintptr_t region_of(void const *p) {
    return reinterpret_cast<std::uintptr_t>(p) & ~(region_size - 1);
}

TEST(BlockArena, BlocksAreDistinctAlignedAndTheirRegionsGoBack) {
    std::size_t const sizes[] = {0, 1, granule - 1, granule, granule + 1, 2240, 9000, largest};
    std::mt19937 rng(3);
    std::size_t const before = block_arena::regions();
    // The second round starts with whatever the first left mapped, and must still end within one
    // region of the count taken before both.
    for (int round = 0; round < 2; ++round) {
        std::vector<Block> blocks;
        std::size_t total = 0;
        while (total < 3 * region_size) {
            std::size_t const bytes = sizes[rng() % (sizeof sizes / sizeof *sizes)];
            // The mark is the block's index modulo 256, so neighbours in order of allocation
            // differ, though blocks 0 and 256 share one.
            blocks.push_back(take(bytes, static_cast<unsigned char>(blocks.size())));
            ASSERT_TRUE(blocks.back().p);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(blocks.back().p) % granule, 0u) << bytes;
            total += bytes;
        }
        EXPECT_GE(block_arena::regions(), before + 3);
        std::set<unsigned char *> distinct;
        for (Block const &b : blocks)
            distinct.insert(b.p);
        EXPECT_EQ(distinct.size(), blocks.size());
        // Checked once all blocks are filled: a later block laid over an earlier one would have
        // replaced its mark.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            ASSERT_TRUE(intact(blocks[i])) << "block " << i << " overlaps another";
        std::shuffle(blocks.begin(), blocks.end(), rng);
        for (Block const &b : blocks)
            block_arena::deallocate(b.p, b.bytes);
        // Only the region being carved stays mapped.
        EXPECT_LE(block_arena::regions(), before + 1) << "round " << round;
    }
}

TEST(BlockArena, FreedBlocksServeRequestsOfTheirSizeAndLargerOnesComeFromTheHeap) {
    Block const keep = take(100, 1);
    Block const a = take(2240, 2), b = take(2240, 3);
    block_arena::deallocate(a.p, a.bytes);
    Block const c = take(2200, 4);  // the same number of granules
    EXPECT_EQ(c.p, a.p);
    Block const d = take(2240 + granule, 5);
    EXPECT_NE(d.p, a.p);
    EXPECT_TRUE(intact(b) && intact(c) && intact(d) && intact(keep));
    // A request larger than the arena takes is a heap block, given back the same way.
    std::size_t const regions = block_arena::regions();
    Block const big = take(largest + 1, 6);
    ASSERT_TRUE(big.p);
    EXPECT_EQ(block_arena::regions(), regions);
    block_arena::deallocate(big.p, big.bytes);
    // a is left out because c now holds its address; listing both would free that block twice.
    for (Block const &x : {keep, b, c, d})
        block_arena::deallocate(x.p, x.bytes);
}

TEST(BlockArena, TheRestOfARegionServesALaterRequestOfItsSize) {
    // Largest blocks until one needs a new region: the old region's rest is then free.
    std::vector<Block> blocks{take(largest, 0)};
    while (region_of(blocks.back().p) == region_of(blocks.front().p))
        blocks.push_back(take(largest, static_cast<unsigned char>(blocks.size())));
    std::uintptr_t const old = region_of(blocks.front().p);
    // The loop stopped at the first block outside the old region, so the last one inside it is the
    // second from the end. There are at least two blocks, since the first always shares a region
    // with itself.
    unsigned char const *last_old = blocks[blocks.size() - 2].p;
    // The bytes from the end of that block to the end of its region. With a region of 1024 bytes
    // at address 4096 and a last block ending at 5000, this would be 4096 + 1024 - 5000 = 120.
    std::size_t const rest = old + region_size - reinterpret_cast<std::uintptr_t>(last_old + largest);
    ASSERT_GT(rest, 0u);
    Block const tail = take(rest, 9);
    EXPECT_EQ(tail.p, last_old + largest);
    for (Block const &b : blocks)
        EXPECT_TRUE(intact(b));
    blocks.push_back(tail);
    for (Block const &b : blocks)
        block_arena::deallocate(b.p, b.bytes);
}

TEST(BlockArena, BlocksFreedOnOtherThreadsGoBack) {
    std::size_t const before = block_arena::regions();
    std::mutex held_lock;
    std::vector<Block> held;  // blocks any thread may free
    std::vector<std::thread> threads;
    bool ok = true;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 4000; ++i) {
                // Taken before the lock, so that threads allocate at the same time; the lock
                // guards held and ok.
                Block b = take(1 + rng() % 6000, static_cast<unsigned char>(rng()));
                std::lock_guard<std::mutex> hold(held_lock);
                ok &= b.p != nullptr;
                held.push_back(b);
                if (rng() % 2) {
                    // Any held block may be picked, whichever thread took it. The last entry then
                    // fills the gap, which keeps the removal cheap and held free of blocks already
                    // given back.
                    std::size_t const k = rng() % held.size();
                    ok &= intact(held[k]);
                    block_arena::deallocate(held[k].p, held[k].bytes);
                    held[k] = held.back();
                    held.pop_back();
                }
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_TRUE(ok);
    for (Block const &b : held) {
        EXPECT_TRUE(intact(b));
        block_arena::deallocate(b.p, b.bytes);
    }
    EXPECT_LE(block_arena::regions(), before + 1);
}

void *no_region() { return nullptr; }

// Restores the arena's source when a test ends.
struct Refusing {
    // Initialised before the constructor's body runs, so it holds the source that was in place
    // before the replacement. The destructor puts it back even when a failed ASSERT leaves the
    // test early.
    void *(*was)() = block_arena::region_source;
    Refusing() { block_arena::region_source = no_region; }
    ~Refusing() { block_arena::region_source = was; }
};

TEST(BlockArena, ARefusedRegionGivesNoBlockAndChangesNothing) {
    Block const kept = take(5000, 7);
    std::size_t const regions = block_arena::regions();
    std::vector<Block> rest;
    {
        Refusing refusing;
        // Ends because no new region can be had: each block uses up room that is already mapped.
        for (;;) {  // the region being carved until it is full, then nothing
            Block b = take(largest, 1);
            if (!b.p)
                break;
            rest.push_back(b);
        }
        EXPECT_EQ(block_arena::regions(), regions);
        EXPECT_TRUE(intact(kept));
    }
    Block const again = take(largest, 2);  // with regions to be had again
    EXPECT_TRUE(again.p);
    rest.push_back(again);
    rest.push_back(kept);
    for (Block const &b : rest)
        block_arena::deallocate(b.p, b.bytes);
}

// Timetables whose blocks cannot be had evaluate on their runs, with the same answers.
TEST(BlockArena, TimetablesWithoutBlocksGiveTheSameArrivals) {
    std::string const every(128, '1'), weekdays = [] {
        std::string s(128, '0');
        // Character 127 stands for day 0, so the string is filled from its end. Days 5 and 6 of
        // each week get '0'; day 127 gets '1', as 127 % 7 is 1.
        for (int day = 0; day < 128; ++day)
            s[127 - day] = day % 7 < 5 ? '1' : '0';
        return s;
    }();
    Duration with;
    // Run 10, for example, leaves at 3600 + 3000 = 6600 and arrives at 6703, on every day as 10 %
    // 3 is 1; every third run, from run 0, keeps to weekdays.
    for (int r = 0; r < 200; ++r)
        with.append(3600.0f + 300 * r, 3700.0f + 300 * r + r % 7, r % 3 ? every : weekdays);
    ASSERT_GT(with.starts.runs(), 0u);
    // Fill what is left of the region being carved, then refuse new ones.
    std::vector<Block> filler;
    Refusing refusing;
    // Asks for single granules, as larger requests would fail while small gaps were still left for
    // the timetables to use.
    for (Block b = take(granule, 0); b.p; b = take(granule, 0))
        filler.push_back(b);
    Duration without;
    for (int r = 0; r < 200; ++r)
        without.append(3600.0f + 300 * r, 3700.0f + 300 * r + r % 7, r % 3 ? every : weekdays);
    // Copied while regions are refused, so the copy cannot get a block of its own even though its
    // original has one.
    Duration const copied(with);
    // Under AddressSanitizer the blocks come from the heap, which still has memory.
    std::size_t const runs = block_arena::serves_timetables ? 0 : 200;
    EXPECT_EQ(without.starts.runs(), runs);
    EXPECT_EQ(copied.starts.runs(), runs);
    // The last run leaves at 3600 + 300 * 199 = 63300, so the clocks also cover times after it,
    // when all three must find nothing.
    for (float t = 0; t < 70000; t += 97)
        for (int day : {0, 5, 6, 127}) {
            float a = 0, b = 0, c = 0;
            bool const ra = with.taken_arrival(t, day, a), rb = without.taken_arrival(t, day, b),
                       rc = copied.taken_arrival(t, day, c);
            ASSERT_EQ(ra, rb) << t << " on day " << day;
            ASSERT_EQ(ra, rc) << t << " on day " << day;
            if (ra) {
                ASSERT_EQ(a, b) << t << " on day " << day;
                ASSERT_EQ(a, c) << t << " on day " << day;
            }
        }
    for (Block const &b : filler)
        block_arena::deallocate(b.p, b.bytes);
}

}  // namespace
