#pragma once
// MFC's exception base: thrown by pointer, freed by the handler with Delete().

#include <windows.h>

class CException
{
public:
    explicit CException(BOOL bAutoDelete = TRUE) noexcept
        : m_bAutoDelete(bAutoDelete)
    {
    }
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees a heap exception; one thrown from static storage stays.
    void Delete() noexcept
    {
        if (m_bAutoDelete)
            delete this;
    }

    // Copies the exception's text into the buffer; FALSE when it has none.
    virtual BOOL GetErrorMessage(LPWSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const
    {
        if (lpszError != nullptr && nMaxError > 0)
            lpszError[0] = L'\0';
        if (pnHelpContext != nullptr)
            *pnHelpContext = 0;
        return FALSE;
    }

protected:
    BOOL m_bAutoDelete;
};
