#pragma once
// The progress line on a console while long inputs run: values marked so far
// out of all values, rewritten in place, wiped when the run ends.

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velotra::Mark
{

class CVqxProgressLine
{
public:
    // Shows nothing unless handle is a console.
    explicit CVqxProgressLine(HANDLE handle);
    ~CVqxProgressLine();
    CVqxProgressLine(const CVqxProgressLine&) = delete;
    CVqxProgressLine& operator=(const CVqxProgressLine&) = delete;

    bool Enabled() const { return m_enabled; }
    void Show(std::uint64_t doneValues, std::uint64_t totalValues);
    // Shows a line of the caller's in place of the last.
    void ShowText(const std::wstring& line);
    // Wipes the line so that the summary starts on a clean one.
    void Clear();

    // The text of the line (without the carriage return).
    static std::wstring FormatLine(std::uint64_t doneValues, std::uint64_t totalValues);

private:
    HANDLE m_handle;
    bool m_enabled;
    std::size_t m_shownLength = 0;
};

} // namespace Velotra::Mark
