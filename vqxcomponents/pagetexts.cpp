/*
 * Turns the facts of a snapshot into the words the page displays, in the one language set at
 * construction. The methods pick a string id from the facts, fetch the string through Load and,
 * where it is a pattern, fill in names and numbers. Since Load answers a failed lookup with an
 * empty string, a missing resource does not raise an error there. The objects hold nothing but the
 * language id.
 */
#include "pagetexts.h"

#include <vfwmsgs.h>

#include "pagestrings.h"
#include "vqxinterfaces.h"
#include "system/language.h"
#include "text/resourcestring.h"
#include "text/velotext.h"

namespace Velotra::PropertyPage
{
namespace
{

LANGID DisplayLanguage()
{
    try
    {
        // The language id is the low word of the locale id: 0x00000407 gives 0x0407.
        return LANGIDFROMLCID(NormalizeLanguage(0));
    }
    catch (...)
    {
        // A stored language that cannot be read leaves the page in English.
        return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    }
}

std::wstring Number(double value)
{
    // Up to ten significant digits without trailing zeros: 48000 gives "48000", 0.5 gives "0.5".
    // From ten billion up the exponent form appears, as in "1e+10".
    return Text::FormatString(L"%.10g", value);
}

} // namespace

CPageTexts::CPageTexts()
    : m_language(DisplayLanguage())
{
}

CPageTexts::CPageTexts(LANGID language)
    : m_language(language)
{
}

std::wstring CPageTexts::Load(UINT id) const
{
    // The constructor of a control or a cell text can then go on with a blank instead of handling
    // an exception.
    try
    {
        return Text::LoadStringResource(id, m_language, Text::StringSearchMode::OwnModule);
    }
    catch (...)
    {
        return {};
    }
}

std::wstring CPageTexts::State(const std::optional<FILTER_STATE>& state) const
{
    // A state that could not be read and a value outside the three known ones get the same text.
    if (!state)
        return Load(IDS_STATE_UNKNOWN);
    switch (*state)
    {
    case State_Stopped:
        return Load(IDS_STATE_STOPPED);
    case State_Paused:
        return Load(IDS_STATE_PAUSED);
    case State_Running:
        return Load(IDS_STATE_RUNNING);
    default:
        return Load(IDS_STATE_UNKNOWN);
    }
}

std::wstring CPageTexts::Direction(PIN_DIRECTION direction) const
{
    return Load(direction == PINDIR_INPUT ? IDS_DIRECTION_INPUT : IDS_DIRECTION_OUTPUT);
}

std::wstring CPageTexts::Peer(const PinFacts& pin) const
{
    if (!pin.connected)
        return Load(IDS_NOT_CONNECTED);
    // Either name may be empty, when the peer did not answer the query for it.
    return Text::FormatMessageString(Load(IDS_PEER_PATTERN), pin.peerFilter, pin.peerPin);
}

std::wstring CPageTexts::MediaType(const PinFacts& pin) const
{
    using Family = Velotra::MediaType::Family;
    if (!pin.connected)
        return {};
    const MediaTypeFacts& type = pin.type;
    // Stands for a family value that the switch does not name; Family::None returns early because
    // it has no numbers to show.
    UINT familyId = IDS_FAMILY_OTHER;
    switch (type.family)
    {
    case Family::None:
        return Load(IDS_FAMILY_OTHER);
    case Family::Audio:
        familyId = IDS_FAMILY_AUDIO;
        break;
    case Family::Signal:
        familyId = IDS_FAMILY_SIGNAL;
        break;
    case Family::Signal2:
        familyId = IDS_FAMILY_SIGNAL2;
        break;
    case Family::SignalEx:
        familyId = IDS_FAMILY_SIGNALEX;
        break;
    }
    const std::wstring family = Load(familyId);
    const unsigned bits = type.bitsPerSample, channels = type.channels, align = type.blockAlign;
    // The rate is an extra insert, so types without one, such as SignalEx, need a pattern of their
    // own. Stereo 32-bit float at 48000 fills in the family, 32, "48000", 2 and 8.
    if (type.samplesPerSec)
        return Text::FormatMessageString(Load(type.floatValues ? IDS_TYPE_PATTERN_FLOAT : IDS_TYPE_PATTERN), family,
                                         bits, Number(*type.samplesPerSec), channels, align);
    return Text::FormatMessageString(Load(IDS_TYPE_PATTERN_NO_RATE), family, bits, channels, align);
}

std::wstring CPageTexts::Stream(const PinFacts& pin) const
{
    if (!pin.framework)
        return Load(IDS_NOT_FRAMEWORK);
    return Load(pin.streamEnabled ? IDS_STREAM_ENABLED : IDS_STREAM_DISABLED);
}

std::wstring CPageTexts::Demand(const PinFacts& pin) const
{
    if (!pin.framework)
        return Load(IDS_NOT_FRAMEWORK);
    return Text::FormatString(L"%lu", pin.demand);
}

std::wstring CPageTexts::Description(const PinFacts& pin) const
{
    if (!pin.framework)
        return Load(IDS_NOT_FRAMEWORK);
    if (!pin.hasDescription)
        return Load(IDS_NO_DESCRIPTION);
    // A description without a readable scale leaves the cell blank, unlike a missing description,
    // which is named.
    if (!pin.scale)
        return {};
    return Text::FormatMessageString(Load(IDS_DESCRIPTION_SCALE), Number(*pin.scale));
}

std::wstring CPageTexts::ChannelRange() const
{
    // The braces make the compiler reject a constant that does not fit unsigned.
    return Text::FormatMessageString(Load(IDS_CHANNEL_RANGE), unsigned{VQX_ADAPTER_FIRST_CHANNEL},
                                     unsigned{VQX_ADAPTER_LAST_CHANNEL});
}

std::wstring CPageTexts::CaptureDevice(const CaptureDeviceFacts& device) const
{
    // An empty name means that no endpoint matched: an empty choice then reports no device, any
    // other choice is named as missing.
    if (device.name.empty())
        return device.choice.empty() ? Load(IDS_DEVICE_NONE)
                                     : Text::FormatMessageString(Load(IDS_DEVICE_MISSING), device.choice);
    // isDefault belongs to the endpoint found, so a device chosen by name also gets the default
    // wording while it is the system's default.
    return Text::FormatMessageString(Load(device.isDefault ? IDS_DEVICE_DEFAULT : IDS_DEVICE_ENDPOINT), device.name,
                                     device.id);
}

std::wstring CPageTexts::ChannelRefusal(HRESULT hr, ULONG asked, std::optional<WORD> inputChannels) const
{
    if (hr == VFW_E_WRONG_STATE)
        return Load(IDS_CHANNEL_NOT_STOPPED);
    if (hr == E_INVALIDARG)
    {
        // Without a known input the range is the only reason that can be given. Otherwise a number
        // inside the range was refused, and the text names it beside the input's channel count,
        // for example 6 against 4.
        if (asked < VQX_ADAPTER_FIRST_CHANNEL || asked > VQX_ADAPTER_LAST_CHANNEL || !inputChannels)
            return ChannelRange();
        return Text::FormatMessageString(Load(IDS_CHANNEL_NOT_IN_INPUT), static_cast<unsigned>(asked),
                                         static_cast<unsigned>(*inputChannels));
    }
    // Cast to unsigned so that a failure code is not passed as a negative number: E_NOINTERFACE
    // goes in as 0x80004002.
    return Text::FormatMessageString(Load(IDS_CHANNEL_FAILED), static_cast<unsigned long>(hr));
}

} // namespace Velotra::PropertyPage
