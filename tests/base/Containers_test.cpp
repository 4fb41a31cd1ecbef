/*
 * Checks the basic containers: a byte buffer, a pointer list, a linked ring, a list of tagged
 * resources and a large array. The fallible calls on the buffer and resource list return a status,
 * where 0 is success and 11 a refused argument, and a refusal leaves sizes as they were. The
 * resource list keeps its bytes in buffers, so its range checks follow the buffer's rules. Tests
 * work on fresh local objects and share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/xlBuffer.h"
#include "base/xlLargeAlloc.h"
#include "base/xlList.h"
#include "base/xlPipeObject.h"
#include "base/xlPixelResList.h"

TEST(Buffer, SizeCapacityAndZeroedBytes) {
    xlBuffer_t buffer;
    EXPECT_EQ(buffer.Data, nullptr);
    ASSERT_EQ(buffer.SetSize(10), 0);
    EXPECT_EQ(buffer.Capacity, 10);
    EXPECT_EQ(buffer.Size, 10);
    EXPECT_EQ(std::vector<u8>(buffer.Data, buffer.Data + 10), std::vector<u8>(10, 0));

    ASSERT_EQ(buffer.SetSize(4), 0);
    EXPECT_EQ(buffer.Size, 4);
    EXPECT_EQ(buffer.Capacity, 10);
    // Dirties the spare bytes as well, so the zeros found after growing again must come from
    // SetSize and not from the first allocation. Going from 4 back to 10 keeps the first 4 bytes
    // and clears the other 6, though no new memory is needed.
    std::memset(buffer.Data, 0xFF, 10); // also the bytes beyond Size
    ASSERT_EQ(buffer.SetSize(10), 0);
    EXPECT_EQ(std::vector<u8>(buffer.Data, buffer.Data + 4), std::vector<u8>(4, 0xFF));
    EXPECT_EQ(std::vector<u8>(buffer.Data + 4, buffer.Data + 10), std::vector<u8>(6, 0));
}

TEST(Buffer, CapacityBelowSizeCutsAndZeroEmpties) {
    xlBuffer_t buffer;
    buffer.SetSize(4);
    buffer.Write(0, "abcd", 4);
    ASSERT_EQ(buffer.SetCapacity(2), 0);
    EXPECT_EQ(buffer.Size, 2);
    EXPECT_EQ(buffer.Capacity, 2);
    EXPECT_EQ(std::memcmp(buffer.Data, "ab", 2), 0);
    EXPECT_EQ(buffer.SetCapacity(0), 0);
    EXPECT_EQ(buffer.Data, nullptr);
    EXPECT_EQ(buffer.Size, 0);
    EXPECT_EQ(buffer.Capacity, 0);
    // Emptying a buffer that is already empty succeeds too.
    EXPECT_EQ(buffer.SetCapacity(0), 0);
}

TEST(Buffer, NegativeSizesAreRefusedAndChangeNothing) {
    xlBuffer_t buffer;
    buffer.SetSize(3);
    EXPECT_EQ(buffer.SetSize(-1), 11);
    EXPECT_EQ(buffer.SetCapacity(-1), 11);
    EXPECT_EQ(buffer.Size, 3);
    EXPECT_EQ(buffer.Capacity, 3);
    // The list refuses a negative count with the same status and stays empty.
    xlList_t list;
    EXPECT_EQ(list.SetCount(-2), 11);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(Buffer, ReadAndWriteRanges) {
    xlBuffer_t buffer;
    buffer.SetSize(8);
    // One byte larger than the buffer, so the refused case of 9 bytes still names valid local
    // memory.
    u8 bytes[9] = {};
    struct Case {
        int offset, n;
        u16 status;
    };
    // A range is valid when neither number is negative and offset + n is at most the size of 8. So
    // 0 bytes at offset 8 pass, 1 byte at 8 fails, and 1 byte at 7 is the last that fits.
    const Case cases[] = {{8, 0, 0},   {0, 0, 0},  {8, 1, 11}, {-1, 1, 11},
                          {0, -1, 11}, {0, 9, 11}, {7, 1, 0},  {0, 8, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.Write(c.offset, bytes, c.n), c.status) << c.offset << "," << c.n;
        EXPECT_EQ(buffer.Read(bytes, c.offset, c.n), c.status) << c.offset << "," << c.n;
    }
    EXPECT_EQ(buffer.Size, 8);
}

TEST(List, GrowthRule) {
    xlList_t list;
    int item = 0;
    std::vector<int> capacities;
    for (int i = 0; i < 400; ++i) {
        int before = list.GetCapacity();
        ASSERT_EQ(list.Add(&item), i);
        if (list.GetCapacity() != before)
            capacities.push_back(list.GetCapacity());
    }
    // The steps fit a quarter of the capacity, rounded down to a multiple of 4 and held between 8
    // and 64. From 60, a quarter is 15, giving a step of 12 and 72; from 312 it is 78, held to 64,
    // giving 376.
    const std::vector<int> expected = {8,   16,  24,  32,  40,  48,  60,  72, 88,
                                       108, 132, 164, 204, 252, 312, 376, 440};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(list.Get(399), &item);
    // Raising the count from 400 to 402 adds two slots, which must read as null.
    ASSERT_EQ(list.SetCount(402), 0);
    EXPECT_EQ(list.Get(401), nullptr);
}

TEST(PipeObject, UnlinksFromItsRing) {
    xlPipeObject_t a;
    EXPECT_EQ(a.Next, &a);
    EXPECT_EQ(a.Prev, &a);
    // Made on the heap so that it can be destroyed while its neighbour lives. Its destructor must
    // join its neighbours, here a on both sides, which leaves a linked to itself.
    auto* b = new xlPipeObject_t;
    a.Next = b;
    a.Prev = b;
    b->Next = &a;
    b->Prev = &a;
    delete b;
    EXPECT_EQ(a.Next, &a);
    EXPECT_EQ(a.Prev, &a);
}

TEST(ResourceList, SetFindAndCount) {
    const u32 rqf = xlMakeTag("RQF0");
    const u32 other = xlMakeTag("ABCD");
    // The first character goes into the lowest byte: R is 0x52 and the closing 0 is 0x30, at the
    // top.
    EXPECT_EQ(rqf, 0x30465152u);
    u8 header[64], replacement[64];
    std::memset(header, 1, 64);
    std::memset(replacement, 2, 64);

    xlPixelResList_t list;
    EXPECT_EQ(list.Set(rqf, 0, header, 64), 0);
    EXPECT_EQ(list.Count(rqf), 1);
    EXPECT_EQ(list.Set(rqf, 0, replacement, 64), 0);
    EXPECT_EQ(list.Count(rqf), 1);
    u8 read[64];
    ASSERT_EQ(list.GetResource(list.Find(rqf, 0))->Data.Read(read, 0, 64), 0);
    EXPECT_EQ(std::memcmp(read, replacement, 64), 0);

    // Indexes under a tag leave no gaps: with one entry stored, index 2 would skip 1 and is
    // refused.
    EXPECT_EQ(list.Set(rqf, 2, header, 64), 11);
    // An entry under another tag now lies between the two RQF0 entries. Index -1 appends, so the
    // second RQF0 entry lands at position 2 of the whole list, which is what Find returns for its
    // index 1.
    EXPECT_EQ(list.Set(other, 0, header, 4), 0);
    EXPECT_EQ(list.Set(rqf, -1, header, 64), 0);
    EXPECT_EQ(list.Count(rqf), 2);
    EXPECT_EQ(list.Find(rqf, 1), 2);
    EXPECT_EQ(list.Find(rqf, 2), -1);
    EXPECT_EQ(list.Find(rqf, -1), -1);
    EXPECT_EQ(list.Find(xlMakeTag("NONE"), 0), -1);

    // A shorter replacement holds exactly its own bytes.
    EXPECT_EQ(list.Set(rqf, 0, "0123456789", 10), 0);
    xlBuffer_t& data = list.GetResource(list.Find(rqf, 0))->Data;
    EXPECT_EQ(data.Size, 10);
    EXPECT_EQ(data.Read(read, 0, 64), 11);
    EXPECT_EQ(data.Read(read, 0, 10), 0);
    EXPECT_EQ(std::memcmp(read, "0123456789", 10), 0);
}

TEST(LargeArray, HoldsWhatIsWrittenAndLargeOnesStartOnAHugePageBoundary) {
    // The last size is 12 bytes over the threshold when elements take 4 bytes, so it is treated as
    // large and doesn't end on a round boundary.
    for (std::size_t n : {std::size_t(1), std::size_t(1000), XL_LARGE_ARRAY_BYTES / 4 + 3}) {
        xlLargeArray<std::uint32_t> array = xlMakeLargeArray<std::uint32_t>(n);
        ASSERT_NE(array.get(), nullptr);
#if defined(__linux__)
        if (n * sizeof(std::uint32_t) >= XL_LARGE_ARRAY_BYTES) {
            // The boundary is 2 << 20 bytes, or 2 MiB.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.get()) % (std::uintptr_t(2) << 20),
                      0u);
        }
#endif
        for (std::size_t i = 0; i < n; i++)
            array[i] = std::uint32_t(i * 2654435761u);
        // Mapping pages ahead, over part of the array and its ends, changes nothing in it.
        xlPrefault(array.get() + n / 3, (n - n / 3) * sizeof(std::uint32_t));
        xlPrefault(array.get(), 3);
        for (std::size_t i = 0; i < n; i++)
            ASSERT_EQ(array[i], std::uint32_t(i * 2654435761u)) << n << " " << i;
    }
    // The byte count, a quarter of SIZE_MAX times 8, doesn't fit in size_t and must raise an error
    // instead of wrapping round.
    EXPECT_THROW(xlMakeLargeArray<std::uint64_t>(SIZE_MAX / 4), std::bad_alloc);
}
