#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wendra {

struct CVariantWork;
struct CWorkPlan;
class IApplicationDataForControl;
class IEvent;

// The worker as the controller drives it: a thread that downloads, decrypts, verifies and unpacks
// the variants of a plan. The worker layer implements it and start-up hands one to the controller,
// so that the core and the front ends never compile libcurl's or 7-Zip's declarations.
//
// The setters and SetPlan are called on the controller's thread while no thread runs; the thread
// reads them. The rest may be called on the controller's thread at any time.
class IWorker {
public:
    // Asked on the worker's thread before unpacking, with the installation folder and the archive's
    // unpacked size: true to unpack, false to fail the step and keep the archive.
    using UnpackSpaceCheck = std::function<bool(const std::string& folder, std::uint64_t bytes)>;

    virtual ~IWorker() = default;

    virtual void SetData(IApplicationDataForControl* data) = 0;
    virtual void SetUpdateEvent(IEvent* event) = 0;
    virtual void SetUnpackSpaceCheck(UnpackSpaceCheck check) = 0;
    // The worker's own copy: a page may select other variants while it runs or is paused.
    virtual void SetPlan(CWorkPlan plan) = 0;
    virtual const CWorkPlan& GetPlan() const = 0;
    // The plan's variant the run is at (or ended at); nullptr before it began one.
    virtual const CVariantWork* GetWorkingVariant() const = 0;
    // Whether this worker emptied or created the installation folder and has not completed
    // unpacking into it: only such a folder is the worker's to take away on an abort.
    virtual bool BeganToUnpackInto(const std::string& folder) const = 0;
    // How the last run ended: 0, or the worker's result code of the step that failed.
    virtual int GetResultCode() const = 0;

    // The thread: false when it could not start.
    virtual bool Start() = 0;
    // Asks the run to end at its next check; wakes a paused run.
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // True when the thread ended within the limit.
    virtual bool Join(std::uint32_t timeoutMs) = 0;
    virtual void StopAndJoin() = 0;
    // Running: not asked to stop. Alive: the thread has not ended.
    virtual bool IsRunning() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsAlive() const = 0;
    virtual bool HasThread() const = 0;
};

}  // namespace wendra
