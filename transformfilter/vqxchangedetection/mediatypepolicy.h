#pragma once
// Which media types the change-detection filter takes on each pin, with the
// rule that refused a type in words a user can read. The filter's type checks
// and the vqxmark tool share this one verdict.

#include <string>

#include <windows.h>
#include <strmif.h>

#include "velomediatype.h"

namespace Velotra::MediaTypePolicy
{

enum class PinSide
{
    Input,  // one-channel 8-, 16- or 32-bit signal values
    Output, // 8-bit change marks in the family of the input
};

struct Verdict
{
    bool accepted;
    std::wstring refusal; // the rule that refused, empty when accepted
};

// Judges mt for the given pin. Reads only the GUIDs and the format block
// fields of the type's family; a type of no family is refused, never read.
Verdict JudgeMediaType(PinSide side, const AM_MEDIA_TYPE& mt);
// The same for a caller that has read mt's fields already (fields: of mt).
Verdict JudgeMediaType(PinSide side, const AM_MEDIA_TYPE& mt, const MediaType::FormatFields& fields);

// The verdict as a pin's type check answers it: S_OK accepted, S_FALSE refused.
HRESULT CheckType(PinSide side, const AM_MEDIA_TYPE& mt);

} // namespace Velotra::MediaTypePolicy
