#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/IApplicationData.h"

namespace wendra {

class CSecureUpdateDescription;

// The data as the controller, the worker and the services see it: adds what changes
// during the workflow.
class IApplicationDataForControl : public virtual IApplicationData {
public:
    virtual bool SetStep(int step) = 0;
    // Fills the current variant's update array from an update-description answer.
    virtual bool ParseUpdateDescription(const std::string& answer) = 0;
    // Stores the downloaded bytes of the named variant.
    virtual bool SetVariantDownloadedSize(std::string_view variant, std::uint64_t size) = 0;
    // Names the variant the worker is working on, for the front ends' status.
    virtual void SetWorkingVariant(std::string_view name) = 0;
    virtual bool SetRemainingSeconds(int seconds) = 0;
    virtual bool SetSpeed(int speed) = 0;
    virtual bool SetTicketAccess(std::string_view url) = 0;
    // Computes the effective update-description address from a base address.
    virtual bool SetDownloadUrl(std::string_view baseUrl) = 0;
    virtual bool SetPasswordForgottenUrl(std::string_view url) = 0;
    virtual bool SetExtractPercent(int percent) = 0;
    virtual bool SetExtractTotal(std::uint64_t value) = 0;
    virtual bool SetExtractCompleted(std::uint64_t value) = 0;
    virtual bool SetExtractFileTotal(std::uint64_t value) = 0;
    virtual bool SetExtractFileCount(std::uint64_t value) = 0;
    // A copy of the current variant's offered description; false (out unchanged) when none.
    virtual bool GetOfferedDescription(CSecureUpdateDescription& description) const = 0;
    virtual bool SetProgramFolder(std::string_view path) = 0;
    // False when the run state may not move to `state`.
    virtual bool SetState(int state) = 0;
    virtual bool SetBeta(bool beta) = 0;
    virtual void SetLogLevel(int level) = 0;
};

}  // namespace wendra
