#pragma once
// A run's outputs (marks, plot, events) put into place together or not at
// all: each is written whole to its temporary file first, then all are
// renamed over their targets; when one rename fails, the ones already
// renamed are undone and the older files they replaced come back.

#include "output/outputfile.h"

#include <initializer_list>

namespace Velotra::Mark
{

// Closes every output (null ones are skipped), then places them. Raises with
// the first failure; the outputs' own destructors then remove their
// temporary files.
void CommitOutputs(std::initializer_list<CVqxOutputFile*> outputs);

} // namespace Velotra::Mark
