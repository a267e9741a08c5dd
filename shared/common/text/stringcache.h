#pragma once
// The process-wide cache of resource strings, per language and id. Entries
// are added and overwritten, never removed; an empty entry counts as a miss.

#include "readerwriterlock.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace Velotra::Text
{

class CStringCache
{
public:
    CStringCache() = default;
    CStringCache(const CStringCache&) = delete;
    CStringCache& operator=(const CStringCache&) = delete;

    // The cached string; empty on a miss.
    std::wstring Find(LANGID language, std::int32_t id);
    // Stores (or overwrites) the entry and returns a copy of it.
    std::wstring Store(LANGID language, std::int32_t id, std::wstring text);

private:
    Concurrency::reader_writer_lock m_lock;
    std::map<LANGID, std::map<std::int32_t, std::wstring>> m_strings;
};

// The module's one cache, created on first use (or in the module's ordered
// static objects).
CStringCache& g_stringCache();

} // namespace Velotra::Text
