#pragma once
// A test filter whose destruction a test can see.

#include <utility>

template <class TFilter>
class CWatched : public TFilter
{
public:
    // *destroyed becomes true when the filter is destroyed.
    template <class... Args>
    explicit CWatched(bool* destroyed, Args&&... args)
        : TFilter(std::forward<Args>(args)...)
        , m_destroyed(destroyed)
    {
    }
    ~CWatched() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};
