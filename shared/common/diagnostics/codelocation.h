#pragma once
// Where a failure is raised or converted: the compiler's signature of the
// enclosing function, the source file and the line.

#include <string>

namespace Velotra
{

struct CodeLocation
{
    const char* prettyFunction; // __PRETTY_FUNCTION__ of the site
    const char* file;
    int line;

    // The qualified function name as locations show it.
    std::string Function() const;
};

} // namespace Velotra
