#pragma once
// Where a graph's sink puts the marks it receives: the marks file of a
// whole input, a range of it at its offset, or a part file of a shard.

#include "output/marksummary.h"

#include <windows.h>

#include <span>

namespace Velotra::Mark
{

class CVqxMarksWriter
{
public:
    virtual ~CVqxMarksWriter() = default;

    // Writes marks in stream order; false when writing failed (the error is
    // kept, and every later Append fails).
    virtual bool Append(std::span<const BYTE> marks) = 0;
    // Called once the graph delivered every mark, with their figures:
    // makes the marks durable (renames into place, closes a range, ends a
    // part). Raises on failure; without it nothing is left behind.
    virtual void Finish(const MarkFigures& figures) = 0;
};

} // namespace Velotra::Mark
