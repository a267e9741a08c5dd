// The framework allocator's IMemAllocator semantics: properties, commit and
// decommit, waiting for buffers, and the memory's lifetime.

#include "componentstest.h"
#include "moduleexport.h"
#include "testwait.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
using AllocatorTest = ComponentTest;

// The test of module lifetime reads S_FALSE here as "objects still live" and S_OK as "none left".
// A missing export gives E_FAIL, which equals neither, so both expectations fail instead of
// passing by accident.
HRESULT ComponentsCanUnloadNow()
{
    // GetModuleHandleW neither loads the module nor adds a reference, so asking does not itself
    // change how long it stays loaded.
    const auto canUnload = CanUnloadNowOf(GetModuleHandleW(L"VqxComponents.dll"));
    return canUnload != nullptr ? canUnload() : E_FAIL;
}

// The state of the address range holding p: MEM_COMMIT while the buffers exist.
DWORD MemoryState(const void* p)
{
    // Only the address is looked up and nothing is read through p, so callers may pass a pointer
    // whose buffer is already gone. A failed query gives 0, which is neither MEM_COMMIT nor
    // MEM_FREE.
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(p, &info, sizeof(info)) == sizeof(info) ? info.State : 0;
}
} // namespace

TEST_F(AllocatorTest, AnswersTheMarkerAndTheAllocatorInterfaceOnly)
{
    auto allocator = NewAllocator();
    ComPtr<IVqxMemAllocator> marker;
    EXPECT_EQ(allocator.As(&marker), S_OK);
    ComPtr<IMediaSample> notASample;
    EXPECT_EQ(allocator.As(&notASample), E_NOINTERFACE);
    EXPECT_EQ(allocator->QueryInterface(IID_IMemAllocator, nullptr), E_POINTER);
}

TEST_F(AllocatorTest, PropertiesAndStateChangesGiveTheDocumentedCodes)
{
    auto allocator = NewAllocator();
    ALLOCATOR_PROPERTIES actual = {};
    ComPtr<IMediaSample> sample;

    // This must come before the first successful SetProperties, as the answer depends on no sizes
    // having been set yet.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

    struct Case
    {
        const char* what;
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
    };
    // All rows run against one allocator, and the accepted row has to stay last: the checks after
    // the loop expect actual to hold its 3, 1000, 16 and 8.
    const Case cases[] = {
        {"alignment 0", {2, 100, 0, 0}, VFW_E_BADALIGN},
        {"alignment not a power of two", {2, 100, 12, 0}, VFW_E_BADALIGN},
        {"negative count", {-1, 100, 1, 0}, E_INVALIDARG},
        {"negative size", {2, -100, 1, 0}, E_INVALIDARG},
        {"negative prefix", {2, 100, 1, -4}, E_INVALIDARG},
        {"aligned with a prefix", {3, 1000, 16, 8}, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ALLOCATOR_PROPERTIES request = c.request;
        EXPECT_EQ(allocator->SetProperties(&request, &actual), c.expected);
    }
    // The sizes granted are the ones asked for.
    EXPECT_EQ(actual.cBuffers, 3);
    EXPECT_EQ(actual.cbBuffer, 1000);
    EXPECT_EQ(actual.cbAlign, 16);
    EXPECT_EQ(actual.cbPrefix, 8);
    ALLOCATOR_PROPERTIES current = {};
    ASSERT_EQ(allocator->GetProperties(&current), S_OK);
    // The structure is four LONGs with no padding between them, so comparing raw bytes compares
    // exactly the fields.
    EXPECT_EQ(std::memcmp(&current, &actual, sizeof(actual)), 0);

    ASSERT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES request = {4, 10, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->Decommit(), S_OK);
    // The same request was refused as already committed before the Decommit. Now the held sample
    // is the obstacle, so the code changes although the request does not.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    EXPECT_EQ(allocator->ReleaseBuffer(sample.Get()), E_INVALIDARG) << "the sample is still held";
    // Dropping the last reference hands the buffer back, which is what lets the next SetProperties
    // succeed.
    sample.Reset();
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);

    EXPECT_EQ(allocator->SetProperties(nullptr, &actual), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&request, nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
    // The allocator is decommitted here, yet the null pointer is reported rather than
    // VFW_E_NOT_COMMITTED: the argument check takes precedence over the state.
    EXPECT_EQ(allocator->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(allocator->ReleaseBuffer(nullptr), E_POINTER);
}

TEST_F(AllocatorTest, BuffersAreAlignedSeparateAndPrecededByTheirPrefix)
{
    // The prefix makes the spacing matter: each buffer uses 10 + 100 = 110 bytes, and with starts
    // on multiples of 64 neighbours must lie at least 128 bytes apart.
    constexpr LONG kCount = 4, kSize = 100, kAlign = 64, kPrefix = 10;
    auto allocator = CommittedAllocator(kCount, kSize, kAlign, kPrefix);
    std::vector<ComPtr<IMediaSample>> samples(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_EQ(allocator->GetBuffer(&samples[i], nullptr, nullptr, 0), S_OK);
        BYTE* buffer = nullptr;
        ASSERT_EQ(samples[i]->GetPointer(&buffer), S_OK);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % kAlign, 0u);
        EXPECT_EQ(samples[i]->GetSize(), kSize);
        // The fill starts in the prefix and gives each buffer its own letter, 'a' to 'd'. Checking
        // waits until all four are written, so an overlap shows up as a neighbour's letter.
        std::memset(buffer - kPrefix, 'a' + i, kPrefix + kSize);
    }
    for (int i = 0; i < kCount; ++i)
    {
        BYTE* buffer = nullptr;
        samples[i]->GetPointer(&buffer);
        for (LONG b = -kPrefix; b < kSize; ++b)
            ASSERT_EQ(buffer[b], 'a' + i) << "buffer " << i << " byte " << b;
    }
    IMediaSample* extra = nullptr;
    // This thread holds all four buffers, so without AM_GBF_NOWAIT the call would wait for a
    // release that cannot come.
    EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(extra, nullptr);
}

TEST_F(AllocatorTest, ConcurrentGetBufferNeverHandsOutMoreThanThePool)
{
    constexpr LONG kPool = 2;
    constexpr int kThreads = 6, kRounds = 150;
    auto allocator = CommittedAllocator(kPool, 16);
    std::atomic<int> outstanding = 0, highest = 0, failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round)
            {
                ComPtr<IMediaSample> sample;
                if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK)
                {
                    // Failures are counted and checked after the joins, so a failing round does
                    // not end its thread early.
                    ++failures;
                    continue;
                }
                // The count rises after a buffer is obtained and falls before it is released. It
                // can therefore run below the number really held but not above it, and a reading
                // over kPool means a real excess.
                const int now = ++outstanding;
                // Keeps the maximum without a lock. When another thread changes highest first, the
                // exchange fails and reloads seen; with now = 2 and seen reloaded as 2, the loop
                // ends because nothing higher is left to store.
                for (int seen = highest; now > seen && !highest.compare_exchange_weak(seen, now);)
                {
                }
                BYTE* buffer = nullptr;
                sample->GetPointer(&buffer);
                buffer[0] = static_cast<BYTE>(round);
                // Holding the buffer for a moment in rounds 0, 8, 16 and so on makes the threads
                // overlap, which the check that highest reaches kPool relies on.
                if (round % 8 == 0)
                    Sleep(1);
                --outstanding;
                sample.Reset();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_LE(highest, kPool);
    EXPECT_EQ(highest, kPool) << "threads should have had to share the pool";
}

TEST_F(AllocatorTest, DecommitReleasesWaitingGetBufferWithNotCommitted)
{
    auto allocator = CommittedAllocator(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    constexpr int kWaiters = 3;
    std::atomic<int> calling = 0;
    std::atomic<int> returned = 0;
    // Starting from S_OK means a waiter that never stored its result cannot pass for one released
    // by Decommit.
    std::vector<HRESULT> results(kWaiters, S_OK);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
    {
        // The index is captured by value because i moves on while the threads start. Each thread
        // writes only its own element, and the results are read after the joins, so they need no
        // lock.
        waiters.emplace_back([&, i] {
            ComPtr<IMediaSample> sample;
            ++calling;
            results[i] = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
            sample.Reset();
            ++returned;
        });
    }
    // Every waiter is at its call (a loaded machine may take long to get there), then in it.
    ASSERT_TRUE(WaitUntil([&] { return calling == kWaiters; }));
    // calling is raised just before GetBuffer, so it cannot show that a thread is already inside.
    // The pause gives the threads time to enter and would let a call that wrongly returns be seen.
    Sleep(200);
    EXPECT_EQ(returned, 0) << "GetBuffer must wait while the pool is empty";

    ASSERT_EQ(allocator->Decommit(), S_OK);
    for (auto& waiter : waiters)
        waiter.join();
    for (HRESULT hr : results)
        EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);

    // The held sample stays usable after the decommit until it is released.
    BYTE* buffer = nullptr;
    ASSERT_EQ(held->GetPointer(&buffer), S_OK);
    std::memset(buffer, 0x5A, 16);
    held.Reset();
}

TEST_F(AllocatorTest, ReleasingASampleWakesAWaiter)
{
    auto allocator = CommittedAllocator(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    // A plain variable is enough: the waiter writes it and this thread reads it only after join.
    HRESULT result = E_FAIL;
    std::atomic<bool> calling = false;
    std::thread waiter([&] {
        ComPtr<IMediaSample> sample;
        calling = true;
        result = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        sample.Reset();
    });
    // The waiter is at its call, then in it.
    ASSERT_TRUE(WaitUntil([&] { return calling.load(); }));
    Sleep(100);
    held.Reset();
    waiter.join();
    EXPECT_EQ(result, S_OK);
}

TEST_F(AllocatorTest, MemoryIsReturnedAfterDecommitOnceEverySampleIsBack)
{
    // 32 MB per commit: keeping the memory of every cycle would exhaust the process.
    constexpr LONG kCount = 4, kSize = 8 << 20;
    // If nothing were given back, the cycles would add up to 120 * 32 = 3840 MB.
    constexpr int kCycles = 120;
    auto allocator = NewAllocator();
    ALLOCATOR_PROPERTIES request = {kCount, kSize, 16, 0}, actual = {};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);

    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        ASSERT_EQ(allocator->Commit(), S_OK) << "cycle " << cycle;
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        std::memset(buffer, cycle, kSize);
        // Decommit first: the memory must outlive it until the sample is back.
        ASSERT_EQ(allocator->Decommit(), S_OK);
        ASSERT_EQ(MemoryState(buffer), static_cast<DWORD>(MEM_COMMIT));
        // Writing the last byte after the Decommit shows the buffer's far end is still writable,
        // beyond what the state query says of its first page.
        buffer[kSize - 1] = 1;
        sample.Reset();
        // buffer serves only as an address from here on. MEM_FREE demands that the whole
        // reservation is gone; memory merely decommitted would report MEM_RESERVE.
        ASSERT_EQ(MemoryState(buffer), static_cast<DWORD>(MEM_FREE)) << "cycle " << cycle;
    }

    // Decommitted with every sample back: freed at once.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    sample.Reset();
    EXPECT_EQ(MemoryState(buffer), static_cast<DWORD>(MEM_COMMIT)) << "committed buffers stay";
    ASSERT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(MemoryState(buffer), static_cast<DWORD>(MEM_FREE));
}

TEST_F(AllocatorTest, OutstandingSamplesKeepTheAllocatorAndTheModuleAlive)
{
    // Declared outside the inner block so that it outlives the test's own allocator pointer; after
    // the block, the sample is the only reference the test still holds.
    ComPtr<IMediaSample> sample;
    {
        auto allocator = CommittedAllocator(2, 16);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    }
    EXPECT_EQ(ComponentsCanUnloadNow(), S_FALSE);
    BYTE* buffer = nullptr;
    ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
    std::memset(buffer, 1, 16);
    sample.Reset();
    EXPECT_EQ(ComponentsCanUnloadNow(), S_OK);
}

// Resizing while committed is one step apart from Decommit: a decommitted
// allocator stays so, a buffer out or an impossible request changes
// nothing, and a resize raced by Decommits on another thread either takes
// (the allocator then still decommitted by the later Decommit) or answers
// VFW_E_NOT_COMMITTED; it never leaves the allocator committed after the
// last Decommit.
TEST_F(AllocatorTest, ResizingWhileCommittedNeverUndoesADecommit)
{
    auto allocator = NewAllocator();
    ComPtr<IVqxResizableAllocator> resizable;
    ASSERT_EQ(allocator.As(&resizable), S_OK);
    ALLOCATOR_PROPERTIES request = {2, 64, 16, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);

    ALLOCATOR_PROPERTIES larger = {2, 4096, 16, 0};
    EXPECT_EQ(resizable->ResizeCommitted(&larger, &actual), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    {
        ComPtr<IMediaSample> out;
        ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(resizable->ResizeCommitted(&larger, &actual), VFW_E_BUFFERS_OUTSTANDING);
        EXPECT_EQ(out->GetSize(), 64);
    }
    // The product is about 4.6 * 10^18 bytes. Count, size and alignment are each valid alone, so
    // the total is what has to be refused, without wrapping round to a small number.
    ALLOCATOR_PROPERTIES huge = {MAXLONG, MAXLONG, 1, 0};
    EXPECT_EQ(resizable->ResizeCommitted(&huge, &actual), E_OUTOFMEMORY);
    ALLOCATOR_PROPERTIES odd = {2, 100, 12, 0};
    EXPECT_EQ(resizable->ResizeCommitted(&odd, &actual), VFW_E_BADALIGN);
    // Reads the properties afresh, so the check looks at what the allocator holds and not at
    // whatever the refused calls left in actual.
    ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 64) << "failures leave the buffers";

    ASSERT_EQ(resizable->ResizeCommitted(&larger, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 4096);
    {
        ComPtr<IMediaSample> out;
        ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(out->GetSize(), 4096);
        BYTE* p = nullptr;
        ASSERT_EQ(out->GetPointer(&p), S_OK);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, 0xAB, 4096);
    }

    size_t resized = 0;
    for (int round = 0; round < 200; ++round)
    {
        // The first round finds the allocator still committed from above, where Commit simply
        // answers S_OK; later rounds really commit again after the previous Decommit.
        ASSERT_EQ(allocator->Commit(), S_OK);
        // Starting a thread takes far longer than either call, so the thread spins on this flag
        // and both calls begin close together.
        std::atomic<bool> go{false};
        std::thread decommit([&] {
            while (!go.load())
            {
            }
            allocator->Decommit();
        });
        // The sizes cycle through 64, 128, 192 and 256, so each request differs from the one
        // before.
        ALLOCATOR_PROPERTIES next = {2, 64 + 64 * (round % 4), 16, 0};
        go.store(true);
        const HRESULT hr = resizable->ResizeCommitted(&next, &actual);
        decommit.join();
        EXPECT_TRUE(hr == S_OK || hr == VFW_E_NOT_COMMITTED) << std::hex << hr;
        resized += hr == S_OK;
        ComPtr<IMediaSample> none;
        // After the join the Decommit has finished, so both orders must end here. If the resize
        // had committed again, a buffer would be free and this call would answer S_OK.
        EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED)
            << "round " << round;
    }
    // The number is printed and not checked, since which call wins each round is up to the
    // scheduler.
    std::printf("resizes raced by Decommit: 200 tried, %zu took\n", resized);
}
