#pragma once
// The property page's texts in one language: the string resources of this
// module looked up with that language explicitly (the page's window thread
// is not the thread the language was activated on), and the words for what a
// snapshot holds.

#include <windows.h>

#include <string>

#include "pagesnapshot.h"

namespace Velotra::PropertyPage
{

class CPageTexts
{
public:
    // The user's display language as the shared library chooses it.
    CPageTexts();
    explicit CPageTexts(LANGID language);

    LANGID Language() const { return m_language; }

    // The string; empty only when the module lacks it.
    std::wstring Load(UINT id) const;

    std::wstring State(const std::optional<FILTER_STATE>& state) const;
    std::wstring Direction(PIN_DIRECTION direction) const;
    std::wstring Peer(const PinFacts& pin) const;
    // The connection's media type in words; empty while not connected.
    std::wstring MediaType(const PinFacts& pin) const;
    std::wstring Stream(const PinFacts& pin) const;
    std::wstring Demand(const PinFacts& pin) const;
    std::wstring Description(const PinFacts& pin) const;
    // Why the adapter did not take channel asked (its SetChannel answer hr);
    // inputChannels: those of its connected input, if known.
    std::wstring ChannelRefusal(HRESULT hr, ULONG asked, std::optional<WORD> inputChannels) const;
    std::wstring ChannelRange() const;
    // The capture source's device: the endpoint its choice names, or why none.
    std::wstring CaptureDevice(const CaptureDeviceFacts& device) const;

private:
    LANGID m_language;
};

} // namespace Velotra::PropertyPage
