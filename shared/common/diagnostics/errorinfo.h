#pragma once
// The thread's COM error object: publishing one and reading its fields.

#include "text/textorid.h"

#include <windows.h>
#include <oaidl.h>
#include <string>

namespace Velotra::Exception
{

// Creates and sets the thread's error object; an empty description clears it.
// COM must be initialised on the thread.
void SetErrorInfoDescription(const std::wstring& description, TextOrId source, DWORD helpContext);

// The readers answer 0 or an empty text for a null object.
DWORD HelpContextFromErrorInfo(IErrorInfo* pErrorInfo);
std::wstring DescriptionFromErrorInfo(IErrorInfo* pErrorInfo);
std::wstring SourceFromErrorInfo(IErrorInfo* pErrorInfo);

} // namespace Velotra::Exception
