#include "text/stringcache.h"

namespace Velotra::Text
{

std::wstring CStringCache::Find(LANGID language, std::int32_t id)
{
    Concurrency::reader_writer_lock::scoped_lock_read reader(m_lock); // string cache lock, shared: read one entry
    const auto strings = m_strings.find(language);
    if (strings == m_strings.end())
    {
        return {};
    }
    const auto entry = strings->second.find(id);
    return entry == strings->second.end() ? std::wstring() : entry->second;
}

std::wstring CStringCache::Store(LANGID language, std::int32_t id, std::wstring text)
{
    Concurrency::reader_writer_lock::scoped_lock writer(m_lock); // string cache lock, exclusive: add or overwrite
    std::wstring& entry = m_strings[language][id];
    entry = std::move(text);
    return entry;
}

CStringCache& g_stringCache()
{
    static CStringCache cache;
    return cache;
}

} // namespace Velotra::Text
