#include "graph/fileplan.h"

#include "mediatypepolicy.h"
#include "signaladaptation.h"
#include "graph/signalmediatype.h"
#include "console/usertext.h"

namespace Velotra::Mark
{

FilePlan PlanFile(const SignalFormat& format, unsigned channel)
{
    FilePlan plan;
    CMediaType frames;
    const HRESULT hr = BuildSignalMediaType(format, frames, true);
    if (FAILED(hr))
    {
        plan.refusal = L"cannot describe its format to the filter: " + HResultText(hr);
        return plan;
    }
    const SignalAdaptation::Adaptation adaptation = SignalAdaptation::Adapt(frames, channel + 1);
    plan.format = adaptation.format;
    if (!adaptation.accepted)
    {
        plan.refusal = adaptation.refusal;
        return plan;
    }
    // One channel of values the filter takes as they are needs no adapter
    // (an extensible file's plain tag stands for its values).
    CMediaType values;
    plan.viaAdapter = format.channels > 1 || FAILED(BuildSignalMediaType(format, values)) ||
                      !MediaTypePolicy::JudgeMediaType(MediaTypePolicy::PinSide::Input, values).accepted;
    plan.filterBits = adaptation.outputBits;
    plan.layout = adaptation.layout;
    return plan;
}

} // namespace Velotra::Mark
