/*
 * Writes text in the form its handle needs, and keeps one process-wide flag that the output's
 * reader has gone. WriteText reports failure by its result and the last error but does not touch
 * the flag: classifying the error with IsReaderGone and calling NoteReaderGone are left to the
 * caller.
 */
#include "console/consoleoutput.h"

#include "text/textconversion.h"

#include <atomic>

namespace Velotra::Mark
{
namespace
{

std::atomic<bool> g_readerGone{false};

} // namespace

bool IsReaderGone(DWORD error)
{
    // Windows says "being closed" (or "ended"); Wine, over a Unix pipe, "no
    // process is on the other end".
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

void NoteReaderGone()
{
    g_readerGone = true;
}

bool ReaderGone()
{
    return g_readerGone;
}

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

bool WriteText(HANDLE handle, const std::wstring& text)
{
    if (text.empty())
        return true;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (IsConsole(handle))
    {
        for (std::size_t at = 0; at < text.size();)
        {
            DWORD written = 0;
            if (!WriteConsoleW(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }
    const std::string utf8 = Text::ToUtf8(text);
    // A write may take fewer bytes than asked: if 60 of 100 are taken, the next call sends the
    // other 40.
    for (std::size_t at = 0; at < utf8.size();)
    {
        DWORD written = 0;
        if (!WriteFile(handle, utf8.data() + at, static_cast<DWORD>(utf8.size() - at), &written, nullptr))
            return false;
        // Success with nothing written would repeat forever and sets no error, so one is supplied.
        if (written == 0)
        {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        at += written;
    }
    return true;
}

} // namespace Velotra::Mark
