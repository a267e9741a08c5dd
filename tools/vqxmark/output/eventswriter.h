#pragma once
// The changes of one marked stream as CSV, one line per value whose mark is
// 127: "index,seconds,previous,value" (index from 0; previous is empty for
// the first value), the values as the file holds them (output/signalvalues.h).
// Values come from the source's thread as it reads them, marks from the
// sink's; the values are kept only until their marks have arrived, so memory
// is bounded by the graph's buffers, not by the file.

#include "output/outputfile.h"
#include "output/signalvalues.h"
#include "critsec.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace Velotra::Mark
{

class CVqxEventsWriter
{
public:
    // The file must outlive the writer. firstValue: the index of the first
    // value the source plays; firstMark: of the first mark the sink keeps
    // (a range's lead value is played, its mark dropped). header: the file
    // starts with the header line (a range's piece has none).
    CVqxEventsWriter(CVqxOutputFile& file, DWORD samplesPerSecond, const SignalValues& values,
                     std::uint64_t firstValue = 0, std::uint64_t firstMark = 0, bool header = true);

    // The source's frames in stream order (whole frames).
    void AddValues(std::span<const BYTE> bytes);
    // The marks in stream order, each after its values; false when the file
    // cannot be written or a mark has no value.
    bool AddMarks(std::span<const BYTE> marks);
    // Writes what is buffered; false when the file cannot be written.
    bool Flush();
    // From now on AddMarks writes its lines before it returns (a live
    // capture's reader gets them once per device period).
    void FlushEveryBatch() { m_flushEveryBatch = true; }

    // Why AddMarks or Flush failed.
    std::wstring FailureText() const;

    // The header line of the file.
    static const char* Header() { return "index,seconds,previous,value\n"; }

private:
    struct Chunk
    {
        std::uint64_t first = 0; // index of its first value
        std::vector<BYTE> bytes;
    };
    const BYTE* ValueAt(std::uint64_t index) const;
    void WriteLine(std::uint64_t index);

    CVqxOutputFile& m_file;
    const DWORD m_rate;
    const SignalValues m_values;
    const int m_decimals; // of the seconds: enough to tell neighbouring values apart
    // Values lock: the source's thread adds, the sink's thread reads and drops.
    mutable CCritSec m_csValues;
    std::deque<Chunk> m_chunks;
    std::uint64_t m_valuesIn = 0;
    std::uint64_t m_marksIn = 0; // sink's thread only
    std::string m_text;          // sink's thread only
    bool m_failed = false;       // sink's thread only
    bool m_valueMissing = false; // sink's thread only: a mark came before its value
    bool m_flushEveryBatch = false;
};

} // namespace Velotra::Mark
