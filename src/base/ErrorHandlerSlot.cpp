/*
 * Keeps the handler pointer atomic and substitutes the null handler when it is empty, so callers
 * never test for null.
 */
#include "base/ErrorHandlerSlot.h"

#include "base/ErrorNull.h"

namespace wendra {

// Constant-initialised: usable from any static constructor.
constinit CErrorHandlerSlot theErrorHandler;

IErrorHandlerInterface* CErrorHandlerSlot::Get() const {
    IErrorHandlerInterface* handler = handler_.load();
    return handler != nullptr ? handler : &CErrorNull::Instance();
}

void CErrorHandlerSlot::Release(IErrorHandlerInterface* handler) {
    // Clears only while `handler` is still installed; a newer handler stays.
    handler_.compare_exchange_strong(handler, nullptr);
}

}  // namespace wendra
