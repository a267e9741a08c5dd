#pragma once
// The text of an MFC exception, through a replaceable function (empty by default).

#include <string>

class CException;

namespace Velotra
{

std::wstring GetMfcExceptionText(CException* error);

} // namespace Velotra
