/*
 * Rewrites one console line in place by starting each write with a carriage return. The length of
 * the last text is the state that ShowText and Clear share: it tells how many old characters must
 * be covered with blanks.
 */
#include "console/progressline.h"

#include "console/consoleoutput.h"
#include "text/velotext.h"

namespace Velotra::Mark
{

CVqxProgressLine::CVqxProgressLine(HANDLE handle)
    : m_handle(handle)
    , m_enabled(IsConsole(handle))
{
}

CVqxProgressLine::~CVqxProgressLine()
{
    Clear();
}

std::wstring CVqxProgressLine::FormatLine(std::uint64_t doneValues, std::uint64_t totalValues)
{
    // An input of no values counts as finished, which also avoids dividing by zero; 50 of 200
    // gives 25.
    const double percent =
        totalValues != 0 ? 100.0 * static_cast<double>(doneValues) / static_cast<double>(totalValues) : 100.0;
    return Text::FormatString(L"vqxmark: %3.0f %% (%s of %s values)", percent, std::to_wstring(doneValues),
                              std::to_wstring(totalValues));
}

void CVqxProgressLine::Show(std::uint64_t doneValues, std::uint64_t totalValues)
{
    ShowText(FormatLine(doneValues, totalValues));
}

void CVqxProgressLine::ShowText(const std::wstring& shown)
{
    if (!m_enabled)
        return;
    std::wstring line = shown;
    const std::size_t length = line.size();
    // A shorter text must cover the old one's tail: 35 characters after 40 get 5 blanks.
    if (length < m_shownLength)
        line.append(m_shownLength - length, L' ');
    WriteText(m_handle, L"\r" + line);
    m_shownLength = length;
}

void CVqxProgressLine::Clear()
{
    if (!m_enabled || m_shownLength == 0)
        return;
    WriteText(m_handle, L"\r" + std::wstring(m_shownLength, L' ') + L"\r");
    m_shownLength = 0;
}

} // namespace Velotra::Mark
