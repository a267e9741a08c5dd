#pragma once
// Qualified function names for location texts, derived from GCC's
// __PRETTY_FUNCTION__ (GCC's __FUNCTION__ carries no qualification).

#include <string>
#include <string_view>

namespace Velotra
{

// "HRESULT CVqxChangeDetection::CheckInputType(const CMediaType*)" gives
// "CVqxChangeDetection::CheckInputType": return type, parameter list,
// qualifiers and template bindings are dropped, template parameters of
// enclosing classes are replaced by their arguments, an unnamed namespace is
// written "`anonymous-namespace'", and a lambda gives its enclosing function.
std::string QualifiedFunctionName(std::string_view prettyFunction);

} // namespace Velotra
