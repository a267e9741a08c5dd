#pragma once
// A filter on the kit alone, without IVqxPin: the framework's graph walk has
// to look through it. Any number of input and output pins; it accepts every
// media type, proposes its first connected input's type and passes nothing.

#include <memory>
#include <vector>

#include "streams.h"

class CForeignFilter : public CBaseFilter
{
public:
    // The object starts with one reference, held by the creator.
    CForeignFilter(int inputs, int outputs);
    ~CForeignFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CBasePin* Input(int i) { return m_pins[static_cast<size_t>(i)].get(); }
    CBasePin* Output(int i) { return m_pins[static_cast<size_t>(m_inputs + i)].get(); }

private:
    CCritSec m_lock;
    int m_inputs;
    std::vector<std::unique_ptr<CBasePin>> m_pins;
};
