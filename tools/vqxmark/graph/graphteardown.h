#pragma once
// Ends a graph whatever a failure left it in: stopped, every filter stopped
// and removed, so that releasing the graph cannot wait on a filter.

#include <windows.h>
#include <strmif.h>
#include <control.h>

#include <initializer_list>

namespace Velotra::Mark
{

// Stops the graph, then each filter itself (upstream first), then removes
// them. A Run that fails half-way leaves the graph stopped with some filters
// paused; the graph's own Stop then stops none of them, and a paused filter
// cannot be removed. Null pointers are skipped.
void StopAndEmptyGraph(IFilterGraph* graph, IMediaControl* control,
                       std::initializer_list<IBaseFilter*> filtersUpstreamFirst);

} // namespace Velotra::Mark
