#pragma once
// The graph as it was built, for --verbose: each connection from source to
// sink with its negotiated media type and the allocator's buffers.

#include <windows.h>
#include <strmif.h>

#include <string>

namespace Velotra::Mark
{

// One line per connection, indented, ending in a newline:
//   "  Signal source.Output -> Velotra ChangeDetection.Input: audio, tag 0x0001,
//    1 channel(s), 16 bits, 48000 Hz, block 2; buffers 3 x 524288 bytes (align 1, prefix 0)"
// The connections are followed downstream from the filters without a
// connected input pin. Never throws: a step that fails is named in the text.
std::wstring DescribeGraph(IFilterGraph* graph);

} // namespace Velotra::Mark
