#pragma once

#include <atomic>

namespace Ofd {

// Set from any thread to stop an open, a render or a text extraction under way. The work
// notices it at its next object or part and ends with the error "cancelled"; what a render had
// drawn by then stays drawn.
using CancelFlag = std::atomic<bool>;

inline bool cancelled(const CancelFlag *flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace Ofd
