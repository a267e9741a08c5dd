#pragma once
// Wildcards in INPUT as Windows tools expand them: cmd passes a pattern
// through, and the program matches * and ? in its last part against the
// folder's files (folders themselves are left out), in name order.

#include <string>
#include <vector>

namespace Velotra::Mark
{

bool HasWildcard(const std::wstring& argument);

// The files the pattern matches, each with the pattern's folder part in
// front, sorted by name without regard to case; empty when none matches.
std::vector<std::wstring> ExpandWildcard(const std::wstring& pattern);

} // namespace Velotra::Mark
