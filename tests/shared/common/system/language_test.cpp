// Language helpers in a process where no language is stored: the test
// prefix's user has no "LCID" value and the UI language en-US. Activation
// from a stored value runs in fresh loads of the probe module.
#include "system/language.h"

#include <gtest/gtest.h>

TEST(Language, NormalizeGivesTheDefaultLocaleOfThePrimaryLanguage)
{
    ASSERT_EQ(0x0409, GetUserDefaultUILanguage()) << "the test prefix's user";
    const struct
    {
        LANGID language;
        LCID normalized;
    } cases[] = {
        {0, 0x0409},      // the user's UI language while none is activated
        {0xFFFF, 0x0409}, // stands for 0
        {0x0809, 0x0409}, // any English variant
        {0x0807, 0x0407}, // any German variant
        {0x0007, 0x0407},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.normalized, Velotra::NormalizeLanguage(c.language)) << std::hex << c.language;
    }
    EXPECT_EQ(0, Velotra::g_activatedLanguage.load());
}

TEST(Language, LocaleNamesForMessagesAndTheRuntime)
{
    const struct
    {
        LCID locale;
        const wchar_t* name;
    } cases[] = {
        {0x0409, L"English_USA"},
        {0x0407, L"German_DEU"}, // OEM code page 850 is a real one: no code-page part
        {0x0807, L"German_CHE"},
        {0x0007, L"German_DEU"}, // made the default locale first
        {0x0439, L"Hindi_IND"},  // OEM and ANSI code pages are both placeholders
        {0x1234, L""},           // nothing can be read
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.name, Velotra::GetLocaleName(c.locale)) << std::hex << c.locale;
    }
}
