/*
 * Serves reads by offset from a pipe that can only move forward. The input is split into a kept
 * prefix, which can be read repeatedly, and the bytes after it, which are merely counted in
 * m_streamed. ReadAt first extends the prefix if asked, then copies from it, then reads the rest
 * directly. Once m_ended is set, the handle is not read again.
 */
#include "input/standardinput.h"

#include "console/runinterrupt.h"
#include "console/usertext.h"

#include "diagnostics/veloraise.h"

#include <algorithm>
#include <cstring>

namespace Velotra::Mark
{

CVqxStandardInput& CVqxStandardInput::Get()
{
    static CVqxStandardInput input;
    return input;
}

std::size_t CVqxStandardInput::ReadHandle(BYTE* buffer, std::size_t size)
{
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        VELO_THROW(L"cannot read standard input: it is closed");
    std::size_t total = 0;
    // A pipe may deliver less than was asked for, so reading goes on until the request is filled
    // or the input ends.
    while (total < size && !m_ended)
    {
        if (Interrupted())
            VELO_THROW(L"cannot read standard input: interrupted");
        const CInterruptibleRead interruptible;
        DWORD got = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - total, 1u << 30));
        if (!ReadFile(handle, buffer + total, piece, &got, nullptr))
        {
            const DWORD error = GetLastError();
            // The writer closed its end of the pipe: the input is complete.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            {
                m_ended = true;
                break;
            }
            VELO_THROW_ARGS(L"cannot read standard input: %1", Win32ErrorText(error));
        }
        // Zero bytes also count as the end, which is remembered for later calls.
        if (got == 0)
            m_ended = true;
        total += got;
    }
    return total;
}

void CVqxStandardInput::Keep(std::uint64_t end)
{
    if (end > kMaxKeptBytes)
        VELO_THROW_ARGS(L"cannot read standard input: its header runs past the first %1 MiB (a large chunk "
                        L"before the data, such as JUNK, which a pipe must keep to read the header twice); give "
                        L"the file by its path, which has no such bound",
                        std::to_wstring(kMaxKeptBytes >> 20));
    const std::size_t old = m_kept.size();
    if (end <= old)
        return;
    m_kept.resize(static_cast<std::size_t>(end));
    // The second resize trims the buffer to what really arrived, so m_kept holds no padding when
    // the input ends early.
    m_kept.resize(old + ReadHandle(m_kept.data() + old, static_cast<std::size_t>(end) - old));
}

std::size_t CVqxStandardInput::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, bool keep)
{
    BYTE* out = static_cast<BYTE*>(buffer);
    // Keeping stops for good once bytes have streamed by: the prefix must have no gap, or offsets
    // into it would be wrong.
    if (keep && m_streamed == 0)
        Keep(offset + size);
    const std::uint64_t keptEnd = m_kept.size();
    std::size_t done = 0;
    if (offset < m_kept.size())
    {
        done = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_kept.size() - offset));
        std::memcpy(out, m_kept.data() + offset, done);
    }
    if (done == size || m_ended)
        return done;
    // Past the kept bytes: straight from the pipe, skipping to the offset first.
    const std::uint64_t at = offset + done;
    // With 44 bytes kept and 1000 streamed, the pipe stands at 1044. Offset 1044 reads on, 1100
    // first discards 56 bytes, and 500 raises because those bytes are gone.
    std::uint64_t position = keptEnd + m_streamed;
    if (at < position)
        VELO_THROW(L"cannot read standard input again: it streams by once");
    BYTE skip[4096];
    while (position < at && !m_ended)
    {
        const std::size_t got =
            ReadHandle(skip, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, at - position)));
        position += got;
        m_streamed += got;
    }
    const std::size_t got = ReadHandle(out + done, size - done);
    m_streamed += got;
    return done + got;
}

} // namespace Velotra::Mark
