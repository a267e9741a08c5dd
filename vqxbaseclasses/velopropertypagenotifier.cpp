/*
 * Sends one notification and blocks until the page's window has handled it.
 */
#include "velopropertypagenotifier.h"

void CVeloPropertyPageNotifier::Send(UINT message, LPARAM lParam) const
{
    if (m_window != nullptr && message != 0)
        SendMessageW(m_window, message, 0, lParam);
}
