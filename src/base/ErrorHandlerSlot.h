#pragma once

#include <atomic>

#include "base/IErrorHandlerInterface.h"

namespace wendra {

// The pointer to the error handler in force. It is never empty: without a handler of its own it
// answers with the null handler. Reports may come from the worker thread while the front end's
// thread installs or removes a handler.
class CErrorHandlerSlot {
public:
    constexpr CErrorHandlerSlot() = default;
    CErrorHandlerSlot(const CErrorHandlerSlot&) = delete;
    CErrorHandlerSlot& operator=(const CErrorHandlerSlot&) = delete;

    IErrorHandlerInterface* Get() const;
    IErrorHandlerInterface* operator->() const { return Get(); }

    // nullptr puts the null handler back.
    void Set(IErrorHandlerInterface* handler) { handler_.store(handler); }
    // Puts the null handler back when `handler` is the one in force; a later handler stays.
    void Release(IErrorHandlerInterface* handler);

private:
    std::atomic<IErrorHandlerInterface*> handler_{nullptr};  // not owned
};

// Every part of the program reports its failures here.
extern CErrorHandlerSlot theErrorHandler;

}  // namespace wendra
