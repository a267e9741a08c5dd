#pragma once
// The join of a shard run's part files into the marks file of an input's
// channel: every part there, complete, of the same input and plan, ranges
// in order without gap; a missing or foreign part is an error that names
// its file. The parts are removed once the marks file is in place, and only
// then: an interruption (Ctrl+C) stops the join before its commit, nothing
// written and the parts kept. A marks file in place with its parts gone is
// one joined before (a retry of an interrupted join of several inputs): it
// is checked and kept as it is, never written again; parts left over by a
// join that ended while it removed them go when they agree with it.

#include "output/marksummary.h"
#include "ranges/partfile.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Velotra::Mark
{

struct JoinedMarks
{
    MarkFigures figures; // of the whole channel's marks
    bool before = false; // joined by an earlier run: checked, kept, its media samples not known (0)
};

// expected: the input's identity, channel, channels and values now (part,
// parts, first and count unused). Raises naming the part at fault.
JoinedMarks JoinParts(const std::wstring& marks, const PartHeader& expected, std::atomic<std::uint64_t>* progress);

} // namespace Velotra::Mark
