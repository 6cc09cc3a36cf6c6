/*
 * Holds one named variant: a name fixed at construction, a display text that can be changed later,
 * and its array of update descriptions, reachable for change or for reading through the two
 * GetUpdates overloads.
 */
#pragma once

#include <string>

#include "core/SecureUpdateDescriptionArray.h"

namespace wendra {

// One content variant: a group of the configuration with its update descriptions.
class CWendraVariantData {
public:
    CWendraVariantData() = default;
    explicit CWendraVariantData(std::string name) : name_(std::move(name)) {}

    const std::string& GetName() const { return name_; }
    const std::string& GetDisplayText() const { return displayText_; }
    void SetDisplayText(std::string text) { displayText_ = std::move(text); }

    CSecureUpdateDescriptionArray& GetUpdates() { return updates_; }
    const CSecureUpdateDescriptionArray& GetUpdates() const { return updates_; }

private:
    std::string name_;
    std::string displayText_;
    CSecureUpdateDescriptionArray updates_;
};

}  // namespace wendra
