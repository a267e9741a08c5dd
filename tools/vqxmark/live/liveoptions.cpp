/*
 * Reads the live command lines: wmain first asks whether a live option is among the arguments, and
 * only then has them parsed. The parser goes through the arguments once, then checks the rules
 * that join several options, and last fills in the default marks file. A wrong command line leaves
 * by an exception, which wmain prints and turns into the usage exit code.
 */
#include "live/liveoptions.h"

#include "diagnostics/veloraise.h"

#include <cwchar>

namespace Velotra::Mark
{
bool IsLiveCommand(std::span<const std::wstring> args)
{
    for (const std::wstring& arg : args)
        if (arg == L"--list-devices" || arg == L"--capture")
            return true;
    return false;
}

LiveOptions ParseLiveOptions(std::span<const std::wstring> args)
{
    LiveOptions options;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        std::wstring name = args[i];
        std::wstring value;
        bool hasValue = false;
        // Only the first "=" splits, so "--output=a=b" gives the value "a=b". Short options are
        // not split: "-o=x" stays whole and is refused as unknown.
        if (const std::size_t equals = name.find(L'='); name.starts_with(L"--") && equals != std::wstring::npos)
        {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
        // Moves i past the argument it uses, so call it at most once per option.
        auto take = [&]() -> std::wstring {
            if (hasValue)
                return value;
            if (i + 1 >= args.size())
                VELO_THROW_ARGS(L"%1 needs a value", name);
            return args[++i];
        };
        if (name == L"--list-devices")
            options.listDevices = true;
        else if (name == L"--capture")
        {
            options.capture = true;
            // The device is optional, so the next argument counts as one only without a leading
            // dash: "--capture 2 -q" sets it to "2", "--capture -q" leaves it empty.
            if (hasValue)
                options.device = value;
            else if (i + 1 < args.size() && !args[i + 1].starts_with(L"-"))
                options.device = args[++i];
        }
        else if (name == L"--duration")
        {
            const std::wstring text = take();
            wchar_t* end = nullptr;
            options.duration = std::wcstod(text.c_str(), &end);
            // A leftover character refuses "5s"; !(x > 0) rather than x <= 0 also refuses the NaN
            // that wcstod reads from "nan".
            if (text.empty() || end == nullptr || *end != L'\0' || !(options.duration > 0) || options.duration > 1e7)
                VELO_THROW_ARGS(L"--duration %1: give a number of seconds above 0", text);
        }
        else if (name == L"-o" || name == L"--output")
            options.output = take();
        else if (name == L"--events")
            options.events = take();
        else if (name == L"--plot")
            options.plot = take();
        else if (name == L"--json" && !hasValue)
            options.json = true;
        else if ((name == L"-q" || name == L"--quiet") && !hasValue)
            options.quiet = true;
        else
            VELO_THROW_ARGS(L"%1: not an option of --capture or --list-devices", args[i]);
    }
    if (options.listDevices && options.capture)
        VELO_THROW(L"--list-devices and --capture go one at a time");
    // A duration of 0 can only mean not given, since the parse above refuses --duration 0.
    if (options.listDevices &&
        (options.duration != 0 || !options.output.empty() || !options.events.empty() || !options.plot.empty()))
        VELO_THROW(L"--list-devices takes no other option but --json");
    if (!options.plot.empty() && options.duration == 0)
        VELO_THROW(L"--plot with --capture needs --duration: the picture's time axis");
    if (options.output == L"-")
        VELO_THROW(L"--capture writes the marks to a file (-o MARKS); --events - gives the changes on standard output");
    if (options.events == L"-" && options.json)
        VELO_THROW(L"--events - and --json both want standard output");
    if (options.capture && options.output.empty())
        options.output = L"capture.marks";
    return options;
}
} // namespace Velotra::Mark
