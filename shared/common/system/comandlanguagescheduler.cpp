/*
 * Wraps tasks bound for a thread pool so that each runs inside a COM apartment and the thread's UI
 * languages are restored afterwards. Scheduling packs the procedure and its parameter into a heap
 * wrapper and hands that to the pool; the pool thread takes ownership, enters the apartment and
 * calls the task. RunTask does the same on the caller's thread, where a failed initialisation
 * reaches the caller as an exception.
 */
#include "system/comandlanguagescheduler.h"

#include "ambientscheduler.h"
#include "system/com.h"
#include "task.h"
#include "threadpoolscheduler.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <vector>

namespace
{

// The thread's preferred UI languages, put back when the snapshot ends.
// Failures of the language calls are ignored.
class PreferredUILanguagesSnapshot
{
public:
    PreferredUILanguagesSnapshot()
    {
        // The first call has no buffer and yields the needed length in characters; the second
        // fills a buffer of that length.
        ULONG size = 0;
        if (GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES, &m_count, nullptr, &size) &&
            size > 0)
        {
            m_buffer.resize(size);
            if (!GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES, &m_count, m_buffer.data(),
                                               &size))
            {
                m_buffer.clear();
                m_count = 0;
            }
        }
    }
    ~PreferredUILanguagesSnapshot()
    {
        // With nothing captured, the null buffer clears the thread's own list.
        SetThreadPreferredUILanguages(MUI_LANGUAGE_NAME, m_buffer.empty() ? nullptr : m_buffer.data(), &m_count);
    }
    PreferredUILanguagesSnapshot(const PreferredUILanguagesSnapshot&) = delete;
    PreferredUILanguagesSnapshot& operator=(const PreferredUILanguagesSnapshot&) = delete;

private:
    std::vector<wchar_t> m_buffer;
    ULONG m_count = 0;
};

// The task inside an apartment it was given: the languages are put back
// before the apartment's guard ends.
void RunInApartment(Velotra::COM::ComApartmentGuard apartment, Concurrency::TaskProc_t proc, void* param)
{
    const PreferredUILanguagesSnapshot languages;
    proc(param);
    (void)apartment;
}

struct TaskWrapper
{
    Concurrency::TaskProc_t proc;
    void* param;

    static void __cdecl Run(void* wrapper)
    {
        // Ownership is taken first, so the wrapper is freed on every way out, the early return
        // included.
        const std::unique_ptr<TaskWrapper> task(static_cast<TaskWrapper*>(wrapper));
        // Starts empty and outside the try: only a failure of InitCOM is caught, and the early
        // return then uninitialises nothing.
        Velotra::COM::ComApartmentGuard apartment;
        try
        {
            apartment = Velotra::COM::InitCOM();
        }
        catch (...)
        {
            // The task does not run; its owner learns why instead of the pool.
            Concurrency::abandon_chore(task->proc, task->param, std::current_exception());
            return;
        }
        RunInApartment(std::move(apartment), task->proc, task->param);
    }
};

} // namespace

namespace Velotra::COM
{

void ComAndLanguageScheduler::RunTask(Concurrency::TaskProc_t proc, void* param)
{
    RunInApartment(InitCOM(), proc, param);
}

ComAndLanguageScheduler::ComAndLanguageScheduler()
    : ComAndLanguageScheduler(std::make_shared<Concurrency::thread_pool_scheduler>())
{
}

ComAndLanguageScheduler::ComAndLanguageScheduler(std::shared_ptr<Concurrency::scheduler_interface> pool)
    : m_pool(std::move(pool))
{
}

void ComAndLanguageScheduler::schedule(Concurrency::TaskProc_t proc, void* param)
{
    auto wrapper = std::make_unique<TaskWrapper>(TaskWrapper{proc, param});
    m_pool->schedule(&TaskWrapper::Run, wrapper.get());
    // Released only once schedule has returned; if that raises, the wrapper is still freed here.
    wrapper.release(); // NOLINT(bugprone-unused-return-value): TaskWrapper::Run owns it now
}

void InstallComAndLanguageScheduler()
{
    // Built on the first call; later calls install the same scheduler again.
    static const std::shared_ptr<ComAndLanguageScheduler> scheduler = std::make_shared<ComAndLanguageScheduler>();
    Concurrency::set_ambient_scheduler(scheduler);
}

} // namespace Velotra::COM
