#pragma once
// Reading a plot's SVG back in the tests: the parts they check by id.

#include <string>

namespace VqxMarkTest
{

// The d attribute of the path with that id, or empty.
inline std::string PathData(const std::string& svg, const std::string& id)
{
    const std::size_t at = svg.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    const std::size_t d = svg.find(" d=\"", at) + 4;
    return svg.substr(d, svg.find('"', d) - d);
}

// The text of the element with that id, or empty.
inline std::string TextOf(const std::string& svg, const std::string& id)
{
    const std::size_t at = svg.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return {};
    const std::size_t start = svg.find('>', at) + 1;
    return svg.substr(start, svg.find('<', start) - start);
}

} // namespace VqxMarkTest
