/*
 * Gathers the paths the planned jobs read and write and reports the first two that mean one file.
 * All inputs go in before any output, so an output that names the input of a later job is caught
 * too. The collector compares each path with those before it and keeps the first clash, which the
 * caller gets as text, empty when there is none.
 */
#include "run/outputclashes.h"

#include "input/pathidentity.h"
#include "ranges/partfile.h"
#include "ranges/rangeplan.h"

#include <map>
#include <utility>

namespace Velotra::Mark
{
namespace
{

std::wstring OfInput(const MarkJob& job)
{
    // The channel is stored from 0 and told from 1: channel 0 of a stereo file reads "x.wav
    // channel 1".
    return job.channels > 1 ? job.input + L" channel " + std::to_wstring(job.channel + 1) : job.input;
}

class CClashes
{
public:
    // what: "the marks of x.wav"; input: the file is read, not written.
    void Add(const std::wstring& path, std::wstring what, bool input)
    {
        if (path.empty() || path == L"-" || !m_clash.empty())
            return;
        const PathIdentity identity = IdentifyPath(path);
        const Entry entry{std::move(what), input};
        const Entry* same = nullptr;
        if (const auto named = m_byName.find(identity.name); named != m_byName.end())
            same = &named->second;
        else if (const auto file = m_byFile.find({identity.volume, identity.index});
                 identity.exists && file != m_byFile.end())
            same = &file->second;
        // Reading one input twice harms nothing; anything else on one file does.
        if (same != nullptr && !(same->input && input))
        {
            m_clash = same->what + L" and " + entry.what + L" are one file, " + identity.name;
            return;
        }
        // An input given twice gets here as well; emplace then keeps the first entry.
        m_byName.emplace(identity.name, entry);
        if (identity.exists)
            m_byFile.emplace(std::make_pair(identity.volume, identity.index), entry);
    }

    const std::wstring& Clash() const { return m_clash; }

private:
    struct Entry
    {
        std::wstring what;
        bool input = false;
    };
    // Two keys are needed: an output not yet created has only a name, while an existing file
    // reached by another name is found by its volume and index.
    std::map<std::wstring, Entry, NameLess> m_byName;
    std::map<std::pair<DWORD, std::uint64_t>, Entry> m_byFile;
    std::wstring m_clash;
};

} // namespace

std::wstring FindOutputClash(const std::vector<MarkJob>& planned, const ShardChoice& shard, bool join)
{
    CClashes clashes;
    for (const MarkJob& job : planned)
        clashes.Add(job.input, L"the input " + job.input, true);
    for (const MarkJob& job : planned)
    {
        if (!job.failure.empty())
            continue;
        const std::wstring of = OfInput(job);
        if (shard.shards != 0 && !join)
        {
            // The split must take the same arguments as SplitShard, or the part names checked here
            // would not be those written.
            const auto parts = static_cast<std::uint32_t>(SplitValues(job.values, job.frameBytes, shard.shards).size());
            for (std::uint32_t part = 1; part <= parts; ++part)
                clashes.Add(PartPath(job.marks, part, parts),
                            L"part " + std::to_wstring(part) + L" of " + std::to_wstring(parts) + L" of " + of, false);
            continue;
        }
        clashes.Add(job.marks, L"the marks of " + of, false);
        if (!join)
        {
            clashes.Add(job.plot, L"the plot of " + of, false);
            clashes.Add(job.events, L"the events of " + of, false);
        }
    }
    return clashes.Clash();
}

} // namespace Velotra::Mark
