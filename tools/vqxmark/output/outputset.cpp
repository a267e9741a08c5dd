#include "output/outputset.h"

#include "output/runtemporaries.h"
#include "console/usertext.h"

#include "diagnostics/veloraise.h"

#include <vector>

namespace Velotra::Mark
{
namespace
{

struct Placed
{
    std::wstring target;
    std::wstring backup; // the older target, moved aside; empty when there was none
};

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Undo(const std::vector<Placed>& placed)
{
    for (auto p = placed.rbegin(); p != placed.rend(); ++p)
    {
        if (p->backup.empty())
            DeleteFileW(p->target.c_str());
        else
            MoveFileExW(p->backup.c_str(), p->target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

} // namespace

void CommitOutputs(std::initializer_list<CVqxOutputFile*> outputs)
{
    for (CVqxOutputFile* output : outputs)
        if (output != nullptr)
            output->Close();
    std::vector<Placed> placed;
    for (CVqxOutputFile* output : outputs)
    {
        if (output == nullptr || output->IsStream())
            continue;
        Placed step{output->Target(), {}};
        if (Exists(step.target))
        {
            step.backup = CreateTemporaryBeside(step.target, TemporaryKind::Older);
            if (step.backup.empty())
            {
                const DWORD error = GetLastError();
                Undo(placed);
                VELO_THROW_ARGS(L"cannot replace %1: no room beside it for the older file (%2)", step.target,
                                Win32ErrorText(error));
            }
        }
        try
        {
            output->Place(step.backup);
        }
        catch (...)
        {
            // Place put the target back; the name given for the older file is then free again
            // (without the target, the older file is still under that name and stays).
            if (!step.backup.empty() && Exists(step.target))
                DeleteFileW(step.backup.c_str());
            Undo(placed);
            throw;
        }
        placed.push_back(std::move(step));
    }
    for (const Placed& step : placed)
        if (!step.backup.empty())
            DeleteFileW(step.backup.c_str());
}

} // namespace Velotra::Mark
