#pragma once
// The scheduler that tasks of this module run on when none is named.

#include "schedulerinterface.h"

#include <memory>

namespace Concurrency
{

// Replaces the ambient scheduler; an empty pointer goes back to the default.
void set_ambient_scheduler(std::shared_ptr<scheduler_interface> scheduler);

// The scheduler set last, else the default thread-pool scheduler.
std::shared_ptr<scheduler_interface> get_ambient_scheduler();

} // namespace Concurrency
