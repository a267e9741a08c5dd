#pragma once
// MFC's out-of-memory exception, thrown as a pointer to one static object.

#include "afxexception.h"

class CMemoryException : public CException
{
public:
    CMemoryException() noexcept
        : CException(FALSE)
    {
    }
};

[[noreturn]] inline void AfxThrowMemoryException()
{
    static CMemoryException s_memoryException;
    throw &s_memoryException;
}
