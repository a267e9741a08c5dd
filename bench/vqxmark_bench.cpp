// vqxmark's limits, measured under the same runtime as the tool, for the
// driver beside it (vqxmark_bench.py), which times whole processes:
//   vqxmark_bench write FILE VALUES SEED   a raw 16-bit signal, a change about every 32 values
//   vqxmark_bench floor OUTBYTES JOBS FILE...  the I/O floor of marking the files on JOBS
//                                           threads: read each file, write OUTBYTES bytes over
//                                           FILE.floor; prints the seconds
//   vqxmark_bench rangefloor JOBS FILE     the I/O floor of marking one file in JOBS ranges:
//                                           JOBS readers of a range each at once, the marks
//                                           (half the bytes) written into one file by the
//                                           readers at their offsets, or by one writer beside
//                                           them; prints the seconds of both and the faster,
//                                           and for comparison the readers writing into a file
//                                           sized first and copying into views of it
//   vqxmark_bench bandwidth THREADS...      memory bandwidth of that many threads each
//                                           streaming a buffer of its own; prints GB/s
// Every mode prints one line of figures and returns 0, or says why not and returns 1.

#include <windows.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Pieces of the floor: the input read a piece at a time, half of it written
// (the marks of 16-bit values), as the tool's graph does with its samples.
// Each size is tried and the fastest counts, so that the floor is one.
constexpr DWORD kFloorPieces[] = {128 << 10, 512 << 10, 2 << 20};
// Bandwidth: a buffer per thread far above the last-level cache.
constexpr std::size_t kBandwidthBytes = std::size_t{64} << 20;
constexpr int kBandwidthPasses = 5;

double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Widen(const char* text)
{
    return std::wstring(text, text + std::strlen(text));
}

int Write(const char* path, std::uint64_t values, std::uint32_t seed)
{
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::fprintf(stderr, "vqxmark_bench: cannot create %s\n", path), 1;
    std::vector<std::int16_t> block(1 << 20);
    std::uint32_t state = seed;
    std::int16_t value = 0;
    bool ok = true;
    for (std::uint64_t done = 0; done < values && ok;)
    {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), values - done));
        for (std::size_t i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            if ((state >> 24) < 8)
                value = static_cast<std::int16_t>(state >> 8);
            block[i] = value;
        }
        DWORD written = 0;
        ok = WriteFile(file, block.data(), static_cast<DWORD>(count * 2), &written, nullptr) && written == count * 2;
        done += count;
    }
    ok = CloseHandle(file) && ok;
    if (!ok)
        std::fprintf(stderr, "vqxmark_bench: cannot write %s\n", path);
    return ok ? 0 : 1;
}

// One file's floor: every byte of it read, outBytes written over FILE.floor.
bool FloorOne(const std::wstring& input, std::uint64_t outBytes, DWORD pieceBytes)
{
    const HANDLE in = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const HANDLE out = CreateFileW((input + L".floor").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::vector<BYTE> piece(pieceBytes);
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    std::uint64_t written = 0;
    while (ok)
    {
        DWORD got = 0;
        ok = ReadFile(in, piece.data(), pieceBytes, &got, nullptr) != FALSE;
        if (!ok || got == 0)
            break;
        const DWORD put = static_cast<DWORD>(std::min<std::uint64_t>(got / 2, outBytes - written));
        DWORD done = 0;
        ok = put == 0 || (WriteFile(out, piece.data(), put, &done, nullptr) && done == put);
        written += put;
    }
    ok = ok && written == outBytes;
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE)
        ok = CloseHandle(out) && ok;
    return ok;
}

int Floor(std::uint64_t outBytes, unsigned jobs, const std::vector<std::wstring>& inputs)
{
    double best = 0;
    for (const DWORD pieceBytes : kFloorPieces)
    {
        std::vector<char> ok(inputs.size(), 0);
        std::atomic<std::size_t> next{0};
        const double start = Now();
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::min<std::size_t>(jobs, inputs.size()); ++t)
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < inputs.size(); i = next++)
                    ok[i] = FloorOne(inputs[i], outBytes, pieceBytes);
            });
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = Now() - start;
        // A new file each time, as the tool writes one.
        for (const std::wstring& input : inputs)
            DeleteFileW((input + L".floor").c_str());
        if (std::find(ok.begin(), ok.end(), 0) != ok.end())
            return std::fprintf(stderr, "vqxmark_bench: the floor could not read or write its files\n"), 1;
        best = best == 0 ? seconds : std::min(best, seconds);
    }
    std::printf("floor files %zu jobs %u seconds %.4f\n", inputs.size(), jobs, best);
    return 0;
}

HANDLE OpenAt(const std::wstring& path, DWORD access, std::uint64_t offset)
{
    const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    access == GENERIC_READ ? FILE_FLAG_SEQUENTIAL_SCAN : 0, nullptr);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (file != INVALID_HANDLE_VALUE && !SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
    {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Reads bytes [from, to) of the input; with a marks file, writes half of
// each piece there from offset from / 2 on.
bool ReadRange(const std::wstring& input, std::uint64_t from, std::uint64_t to, const std::wstring* marks,
               DWORD pieceBytes)
{
    const HANDLE in = OpenAt(input, GENERIC_READ, from);
    const HANDLE out = marks != nullptr ? OpenAt(*marks, GENERIC_WRITE, from / 2) : nullptr;
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    std::vector<BYTE> piece(pieceBytes);
    for (std::uint64_t at = from; ok && at < to;)
    {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(pieceBytes, to - at));
        DWORD got = 0, done = 0;
        ok = ReadFile(in, piece.data(), want, &got, nullptr) && got == want;
        ok = ok && (out == nullptr || (WriteFile(out, piece.data(), got / 2, &done, nullptr) && done == got / 2));
        at += got;
    }
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        ok = CloseHandle(out) && ok;
    return ok;
}

// Reads bytes [from, to) of the input and copies half of each piece into a
// view of the marks file (sized first), 64 MiB of it at a time.
bool MapRange(const std::wstring& input, std::uint64_t from, std::uint64_t to, HANDLE mapping,
              std::uint64_t mappedBytes, DWORD pieceBytes)
{
    constexpr std::uint64_t kWindow = 64ull << 20;
    const HANDLE in = OpenAt(input, GENERIC_READ, from);
    bool ok = in != INVALID_HANDLE_VALUE;
    std::vector<BYTE> piece(pieceBytes);
    std::uint64_t out = from / 2, viewAt = 0;
    BYTE* view = nullptr;
    for (std::uint64_t at = from; ok && at < to;)
    {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(pieceBytes, to - at));
        DWORD got = 0;
        ok = ReadFile(in, piece.data(), want, &got, nullptr) && got == want;
        for (std::size_t done = 0; ok && done < got / 2;)
        {
            if (view == nullptr || out >= viewAt + kWindow)
            {
                if (view != nullptr)
                    UnmapViewOfFile(view);
                viewAt = out & ~(kWindow - 1);
                const SIZE_T size = static_cast<SIZE_T>(std::min(kWindow, mappedBytes - viewAt));
                view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, static_cast<DWORD>(viewAt >> 32),
                                                        static_cast<DWORD>(viewAt), size));
                ok = view != nullptr;
                if (!ok)
                    break;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(got / 2 - done, viewAt + kWindow - out));
            std::memcpy(view + (out - viewAt), piece.data() + done, n);
            out += n;
            done += n;
        }
        at += got;
    }
    if (view != nullptr)
        UnmapViewOfFile(view);
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    return ok;
}

bool WriteWhole(const std::wstring& marks, std::uint64_t bytes, DWORD pieceBytes)
{
    const HANDLE out = OpenAt(marks, GENERIC_WRITE, 0);
    bool ok = out != INVALID_HANDLE_VALUE;
    std::vector<BYTE> piece(pieceBytes / 2, 0x80);
    for (std::uint64_t at = 0; ok && at < bytes;)
    {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(piece.size(), bytes - at));
        DWORD done = 0;
        ok = WriteFile(out, piece.data(), want, &done, nullptr) && done == want;
        at += done;
    }
    return out != INVALID_HANDLE_VALUE && CloseHandle(out) && ok;
}

int RangeFloor(unsigned jobs, const std::wstring& input)
{
    const HANDLE probe = OpenAt(input, GENERIC_READ, 0);
    LARGE_INTEGER size{};
    if (probe == INVALID_HANDLE_VALUE || !GetFileSizeEx(probe, &size))
        return std::fprintf(stderr, "vqxmark_bench: cannot read the input\n"), 1;
    CloseHandle(probe);
    const std::uint64_t bytes = static_cast<std::uint64_t>(size.QuadPart) & ~std::uint64_t{1};
    const std::wstring marks = input + L".floor";
    // The readers writing at their offsets; one writer beside them; the
    // readers at their offsets into a file sized first.
    double best[4] = {0, 0, 0, 0};
    for (int way = 0; way < 4; ++way)
        for (const DWORD pieceBytes : kFloorPieces)
        {
            const HANDLE created = CreateFileW(marks.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (created == INVALID_HANDLE_VALUE)
                return std::fprintf(stderr, "vqxmark_bench: cannot create the marks\n"), 1;
            LARGE_INTEGER end{};
            end.QuadPart = static_cast<LONGLONG>(bytes / 2);
            if (way >= 2 && !(SetFilePointerEx(created, end, nullptr, FILE_BEGIN) && SetEndOfFile(created)))
                return std::fprintf(stderr, "vqxmark_bench: cannot size the marks\n"), 1;
            HANDLE mapping = nullptr;
            if (way == 3)
                mapping = CreateFileMappingW(created, nullptr, PAGE_READWRITE, 0, 0, nullptr);
            std::vector<char> ok(jobs + 1, 1);
            const double start = Now();
            std::vector<std::thread> threads;
            for (unsigned t = 0; t < jobs; ++t)
                threads.emplace_back([&, t] {
                    // Whole values: even offsets.
                    const std::uint64_t from = bytes * t / jobs & ~std::uint64_t{1};
                    const std::uint64_t to = bytes * (t + 1) / jobs & ~std::uint64_t{1};
                    if (way == 3)
                        ok[t] = MapRange(input, from, t + 1 == jobs ? bytes : to, mapping, bytes / 2, pieceBytes);
                    else
                        ok[t] =
                            ReadRange(input, from, t + 1 == jobs ? bytes : to, way != 1 ? &marks : nullptr, pieceBytes);
                });
            if (way == 1)
                threads.emplace_back([&] { ok[jobs] = WriteWhole(marks, bytes / 2, pieceBytes); });
            for (std::thread& thread : threads)
                thread.join();
            if (mapping != nullptr)
                CloseHandle(mapping);
            CloseHandle(created);
            const double seconds = Now() - start;
            DeleteFileW(marks.c_str());
            if (std::find(ok.begin(), ok.end(), 0) != ok.end())
                return std::fprintf(stderr, "vqxmark_bench: the floor could not read or write\n"), 1;
            best[way] = best[way] == 0 ? seconds : std::min(best[way], seconds);
        }
    std::printf("rangefloor jobs %u offsets %.4f onewriter %.4f sized %.4f mapped %.4f seconds %.4f\n", jobs, best[0],
                best[1], best[2], best[3], std::min(best[0], best[1]));
    return 0;
}

// One thread's pass: the buffer's first half copied over its second, with
// the loads and stores a kernel copy uses; returns bytes moved (read + written).
std::uint64_t CopyPasses(BYTE* buffer, std::size_t bytes)
{
    const std::size_t half = bytes / 2;
    for (int pass = 0; pass < kBandwidthPasses; ++pass)
    {
        const __m128i* from = reinterpret_cast<const __m128i*>(pass % 2 == 0 ? buffer : buffer + half);
        __m128i* to = reinterpret_cast<__m128i*>(pass % 2 == 0 ? buffer + half : buffer);
        for (std::size_t i = 0; i < half / sizeof(__m128i); i += 4)
        {
            const __m128i a = _mm_load_si128(from + i), b = _mm_load_si128(from + i + 1);
            const __m128i c = _mm_load_si128(from + i + 2), d = _mm_load_si128(from + i + 3);
            _mm_store_si128(to + i, a);
            _mm_store_si128(to + i + 1, b);
            _mm_store_si128(to + i + 2, c);
            _mm_store_si128(to + i + 3, d);
        }
    }
    return std::uint64_t{kBandwidthPasses} * half * 2;
}

int Bandwidth(const std::vector<unsigned>& counts)
{
    const unsigned most = *std::max_element(counts.begin(), counts.end());
    std::vector<BYTE*> buffers(most);
    for (BYTE*& buffer : buffers)
    {
        buffer = static_cast<BYTE*>(VirtualAlloc(nullptr, kBandwidthBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (buffer == nullptr)
            return std::fprintf(stderr, "vqxmark_bench: no memory for the bandwidth buffers\n"), 1;
        std::fill_n(buffer, kBandwidthBytes, BYTE{1}); // every page present before timing
    }
    std::printf("bandwidth");
    for (const unsigned count : counts)
    {
        std::vector<std::uint64_t> moved(count, 0);
        const double start = Now();
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < count; ++t)
            threads.emplace_back([&, t] { moved[t] = CopyPasses(buffers[t], kBandwidthBytes); });
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = Now() - start;
        std::uint64_t total = 0;
        for (const std::uint64_t bytes : moved)
            total += bytes;
        std::printf(" threads %u GBps %.2f", count, static_cast<double>(total) / seconds / 1e9);
    }
    std::printf("\n");
    for (BYTE* buffer : buffers)
        VirtualFree(buffer, 0, MEM_RELEASE);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: vqxmark_bench write FILE VALUES SEED | floor OUTBYTES JOBS FILE... | "
                         "rangefloor JOBS FILE | bandwidth THREADS...\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 5)
        return Write(argv[2], std::strtoull(argv[3], nullptr, 10),
                     static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    if (mode == "floor" && argc >= 5)
    {
        std::vector<std::wstring> inputs;
        for (int i = 4; i < argc; ++i)
            inputs.push_back(Widen(argv[i]));
        const unsigned jobs = std::max(1u, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
        return Floor(std::strtoull(argv[2], nullptr, 10), jobs, inputs);
    }
    if (mode == "rangefloor" && argc == 4)
        return RangeFloor(std::max(1u, static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))), Widen(argv[3]));
    if (mode == "bandwidth" && argc >= 3)
    {
        std::vector<unsigned> counts;
        for (int i = 2; i < argc; ++i)
            counts.push_back(std::max(1u, static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10))));
        return Bandwidth(counts);
    }
    return Usage();
}
