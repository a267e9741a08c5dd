/*
 * Shuts a graph down in three passes: the graph, each filter, then the removals. No filter is
 * removed until all have been told to stop, because removal disconnects pins and a running filter
 * refuses that.
 */
#include "graph/graphteardown.h"

namespace Velotra::Mark
{

void StopAndEmptyGraph(IFilterGraph* graph, IMediaControl* control,
                       std::initializer_list<IBaseFilter*> filtersUpstreamFirst)
{
    if (control != nullptr)
        control->Stop();
    for (IBaseFilter* filter : filtersUpstreamFirst)
        if (filter != nullptr)
            filter->Stop();
    for (IBaseFilter* filter : filtersUpstreamFirst)
        if (filter != nullptr && graph != nullptr)
            graph->RemoveFilter(filter);
}

} // namespace Velotra::Mark
