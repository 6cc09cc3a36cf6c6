#pragma once

namespace wendra {

// Something another thread may trigger; the worker fires the view's update event after it has
// written its progress into the data.
class IEvent {
public:
    virtual ~IEvent() = default;
    // Must not block: it only hands the code over to the front end's own thread.
    virtual bool Fire(int code) = 0;
};

}  // namespace wendra
