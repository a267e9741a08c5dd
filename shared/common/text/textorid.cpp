/*
 * Copies the borrowed text, or spells the number in decimal.
 */
#include "text/textorid.h"

namespace Velotra
{

std::wstring TextOrId::ToString() const
{
    if (!IsNumber())
        return m_text;
    return std::to_wstring(m_number);
}

} // namespace Velotra
