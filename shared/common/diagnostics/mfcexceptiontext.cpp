/*
 * Hands the request to a function held in a constant pointer, which answers with an empty text for
 * every exception.
 */
#include "diagnostics/mfcexceptiontext.h"

namespace Velotra
{

namespace
{

using MfcExceptionTextFunction = std::wstring (*)(CException*);

std::wstring NoMfcExceptionText(CException*)
{
    return std::wstring();
}

} // namespace

std::wstring GetMfcExceptionText(CException* error)
{
    static const MfcExceptionTextFunction textFunction = &NoMfcExceptionText;
    return textFunction(error);
}

} // namespace Velotra
