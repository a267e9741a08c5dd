/*
 * Builds the JSON document by joining strings, without shared state. FormatJsonSummary writes one
 * Entry for each result in the order given, then the totals. A failed job's entry ends early with
 * its error, so figures appear only for jobs that succeeded. Texts pass through JsonString for
 * quoting and escaping, and several absent values are written as null so that scripts can tell
 * them from real ones.
 */
#include "report/jsonsummary.h"

#include "text/velotext.h"

namespace Velotra::Mark
{
std::wstring JsonString(const std::wstring& text)
{
    std::wstring out = L"\"";
    for (const wchar_t c : text)
    {
        if (c == L'"' || c == L'\\')
            out += {L'\\', c};
        else if (c == L'\n')
            out += L"\\n";
        else if (c == L'\t')
            out += L"\\t";
        else if (c < 0x20)
            out += Text::FormatString(L"\\u%04X", static_cast<unsigned>(c));
        else
            out += c;
    }
    return out + L"\"";
}

std::wstring JsonReal(double value)
{
    // Nine significant digits, with an exponent for large values: 12345678901 becomes
    // 1.23456789e+10. The value must be finite, because JSON has no notation for infinity or NaN.
    return Text::FormatString(L"%.9g", value);
}

namespace
{

std::wstring String(const std::wstring& text)
{
    return JsonString(text);
}

std::wstring Real(double value)
{
    return JsonReal(value);
}

std::wstring Number(std::uint64_t value)
{
    return std::to_wstring(value);
}

std::wstring PerSecond(std::uint64_t values, double seconds)
{
    // A duration of zero has no rate, and dividing by it would give a result JSON cannot hold.
    return seconds > 0 ? Real(static_cast<double>(values) / seconds) : L"null";
}

std::wstring ChangeAt(std::int64_t index, DWORD rate)
{
    // A negative index stands for no change at all; index 0 is a real change at the first value.
    if (index < 0)
        return L"null";
    // Index 96 at a rate of 48000 is 0.002 seconds; a rate of 0 gives 0 seconds instead of a
    // division by zero.
    const double seconds = rate != 0 ? static_cast<double>(index) / rate : 0.0;
    // "value" is the index too, as scripts written before "index" read it.
    return L"{\"index\": " + std::to_wstring(index) + L", \"value\": " + std::to_wstring(index) + L", \"seconds\": " +
           Real(seconds) + L"}";
}

std::wstring Entry(const MarkJobResult& result)
{
    const FileSummary& s = result.summary;
    std::wstring text = L"{\"input\": " + String(s.input);
    text += L", \"channel\": " + (s.channel != 0 ? Number(s.channel) : std::wstring(L"null"));
    // The format's numbers only when the header was read: nothing invented for
    // a file that could not be opened.
    if (s.signal)
    {
        const SignalFormat& f = *s.signal;
        text += L", \"channels\": " + Number(f.channels);
        text += L", \"sampleRate\": " + Number(f.samplesPerSecond);
        text += L", \"bitsPerSample\": " + Number(f.bitsPerSample);
        text += L", \"formatTag\": " + Number(f.formatTag);
    }
    // The object is closed here for a failed job. The format's numbers, when known, are already in
    // the text, and everything below belongs to a finished job.
    if (!result.ok)
        return text + L", \"ok\": false, \"error\": " + String(result.error) + L"}";
    const MarkFigures& f = s.figures;
    // 3 changes in 10 values give 30; an input of no values gives 0.
    const double percent = f.values != 0 ? 100.0 * static_cast<double>(f.changes) / static_cast<double>(f.values) : 0.0;
    text += L", \"ok\": true, \"format\": " + String(s.format);
    text += L", \"filterBits\": " + std::to_wstring(s.filterBits);
    text += L", \"warning\": " + (s.warning.empty() ? std::wstring(L"null") : String(s.warning));
    text += L", \"marks\": " + String(s.marks);
    text += L", \"plot\": " + (s.plot.empty() ? std::wstring(L"null") : String(s.plot));
    text += L", \"events\": " + (s.events.empty() ? std::wstring(L"null") : String(s.events));
    text += L", \"values\": " + Number(f.values);
    text += L", \"changes\": " + Number(f.changes);
    text += L", \"changePercent\": " + Real(percent);
    // Marks joined by an earlier run carry a sample count of 0 that only means unknown, so null is
    // written instead.
    text += L", \"samples\": " + (s.joinedBefore ? std::wstring(L"null") : Number(f.samples));
    text += L", \"firstChange\": " + ChangeAt(f.firstChange, s.samplesPerSecond);
    text += L", \"lastChange\": " + ChangeAt(f.lastChange, s.samplesPerSecond);
    text += L", \"wallSeconds\": " + Real(s.wallSeconds);
    text += L", \"valuesPerSecond\": " + PerSecond(f.values, s.wallSeconds);
    return text + L"}";
}

} // namespace

std::wstring FormatJsonSummary(const std::vector<MarkJobResult>& results, const RunTotals& t,
                               std::uint64_t peakMemoryBytes)
{
    std::wstring text = L"{\"summaries\": [";
    // The separator goes before each entry except the first, so no comma trails and an empty run
    // leaves a valid empty array.
    for (std::size_t i = 0; i < results.size(); ++i)
        text += (i == 0 ? L"\n  " : L",\n  ") + Entry(results[i]);
    text += L"],\n \"total\": {\"files\": " + Number(t.files);
    text += L", \"failed\": " + Number(t.failed);
    text += L", \"channels\": " + Number(t.channels);
    text += L", \"values\": " + Number(t.values);
    text += L", \"changes\": " + Number(t.changes);
    text += L", \"graphsAtOnce\": " + Number(t.jobs);
    text += L", \"wallSeconds\": " + Real(t.wallSeconds);
    text += L", \"valuesPerSecond\": " + PerSecond(t.values, t.wallSeconds) + L"},\n";
    // A peak of 0 is taken as not measured.
    text += L" \"peakMemoryBytes\": " + (peakMemoryBytes != 0 ? Number(peakMemoryBytes) : std::wstring(L"null"));
    return text + L"}\n";
}

} // namespace Velotra::Mark
