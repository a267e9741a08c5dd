/*
 * Joins a stream of values and a stream of marks by their running index and writes a CSV line for
 * each change mark. AddValues stores numbered chunks; AddMarks finds the change marks, looks up
 * the value and the one before it, then drops chunks no longer needed. The two may run on
 * different threads and share the chunks under m_csValues. Lines gather in m_text, so a last Flush
 * is needed after the final marks. A failure is final: AddMarks and Flush then return false.
 */
#include "output/eventswriter.h"

#include "changemarking.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Velotra::Mark
{
namespace
{

// Text gathered before it is written.
constexpr std::size_t kFlushBytes = std::size_t{64} * 1024;

// Enough decimals for each value's time: exact where the rate divides a
// power of ten, else two more digits than a value's step needs.
int DecimalsFor(DWORD rate)
{
    // Rate 1000 gives 3 decimals, since 1000 divides evenly. Rate 44100 stops at 100000 with 5
    // decimals, which is no multiple, so it gets 7. Rate 0 gives 0.
    int decimals = 0;
    std::uint64_t power = 1;
    for (; power < rate; power *= 10)
        ++decimals;
    return rate != 0 && power % rate != 0 ? decimals + 2 : decimals;
}

template <typename T>
void Append(std::string& text, T value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text.append(buffer, end);
}

} // namespace

CVqxEventsWriter::CVqxEventsWriter(CVqxOutputFile& file, DWORD samplesPerSecond, const SignalValues& values,
                                   std::uint64_t firstValue, std::uint64_t firstMark, bool header)
    : m_file(file)
    , m_rate(samplesPerSecond)
    , m_values(values)
    , m_decimals(DecimalsFor(samplesPerSecond))
    , m_valuesIn(firstValue)
    , m_marksIn(firstMark)
{
    // Only buffered here, so a stream without changes still gets its header from Flush.
    if (header)
        m_text = Header();
}

void CVqxEventsWriter::AddValues(std::span<const BYTE> bytes)
{
    // Copied before the lock is taken, which keeps the other thread's wait short. An incomplete
    // frame at the end is dropped: 10 bytes with 4-byte frames stores 8.
    Chunk chunk;
    chunk.bytes.assign(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - bytes.size() % m_values.frameBytes));
    CAutoLock lock(&m_csValues); // values lock: the sink's thread reads the chunks
    chunk.first = m_valuesIn;
    m_valuesIn += chunk.bytes.size() / m_values.frameBytes;
    m_chunks.push_back(std::move(chunk));
}

// The caller holds m_csValues, and the pointer is good only while its chunk stays in the deque.
// With a chunk that starts at 100 and 4-byte frames, index 103 is found at byte 12 plus the
// offset. Null when no chunk holds the index.
const BYTE* CVqxEventsWriter::ValueAt(std::uint64_t index) const
{
    for (const Chunk& chunk : m_chunks)
    {
        const std::uint64_t count = chunk.bytes.size() / m_values.frameBytes;
        if (index >= chunk.first && index < chunk.first + count)
            return chunk.bytes.data() + (index - chunk.first) * m_values.frameBytes + m_values.offset;
    }
    return nullptr;
}

void CVqxEventsWriter::WriteLine(std::uint64_t index)
{
    // Both values are looked up before any text is added, so a missing one leaves no half line
    // behind.
    const BYTE* const value = ValueAt(index);
    const BYTE* const previous = index != 0 ? ValueAt(index - 1) : nullptr;
    if (value == nullptr || (index != 0 && previous == nullptr))
    {
        m_failed = m_valueMissing = true;
        return;
    }
    Append(m_text, index);
    m_text += ',';
    char buffer[64];
    const double seconds = m_rate != 0 ? static_cast<double>(index) / m_rate : 0.0;
    m_text.append(buffer,
                  std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, m_decimals).ptr);
    m_text += ',';
    if (previous != nullptr)
        m_values.AppendText(m_text, previous);
    m_text += ',';
    m_values.AppendText(m_text, value);
    m_text += '\n';
}

bool CVqxEventsWriter::AddMarks(std::span<const BYTE> marks)
{
    if (m_failed)
        return false;
    {
        CAutoLock lock(&m_csValues); // values lock: the source's thread adds chunks meanwhile
        const BYTE* const base = marks.data();
        const BYTE* p = base;
        const BYTE* const end = base + marks.size();
        while (p < end && !m_failed)
        {
            p = static_cast<const BYTE*>(
                std::memchr(p, ChangeMarking::kMarkChanged, static_cast<std::size_t>(end - p)));
            if (p == nullptr)
                break;
            // m_marksIn is still the index of the batch's first mark here; it moves on only after
            // the loop.
            WriteLine(m_marksIn + static_cast<std::uint64_t>(p - base));
            ++p;
        }
        // Moved before the pruning that follows. A chunk with values 100 to 199 stays while
        // m_marksIn is 200, as 199 may be the previous value of 200, and goes at 201.
        m_marksIn += marks.size();
        // Values whose marks have all arrived go, but the last one: the next change's previous value.
        while (!m_chunks.empty() &&
               m_chunks.front().first + m_chunks.front().bytes.size() / m_values.frameBytes < m_marksIn)
            m_chunks.pop_front();
    }
    if (m_failed)
        return false;
    return (m_text.size() < kFlushBytes && !m_flushEveryBatch) || Flush();
}

bool CVqxEventsWriter::Flush()
{
    if (m_failed)
        return false;
    if (!m_file.Append(std::span<const BYTE>(reinterpret_cast<const BYTE*>(m_text.data()), m_text.size())))
        m_failed = true;
    // Cleared after a failed write too: the lines are not tried again.
    m_text.clear();
    return !m_failed;
}

std::wstring CVqxEventsWriter::FailureText() const
{
    if (m_valueMissing)
        return L"cannot write the events: a change mark arrived without its value";
    return L"cannot write the events file (disk full or not writable?)";
}

} // namespace Velotra::Mark
