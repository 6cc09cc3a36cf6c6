#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/SecureUpdateDescription.h"

namespace wendra {

// The update descriptions of one variant, in the order of the answer, and the one offered.
class CSecureUpdateDescriptionArray {
public:
    std::size_t GetSize() const { return descriptions_.size(); }
    CSecureUpdateDescription& GetAt(std::size_t index) { return *descriptions_.at(index); }
    const CSecureUpdateDescription& GetAt(std::size_t index) const { return *descriptions_.at(index); }

    // Appends an empty description and returns it; its index is the size before the call.
    CSecureUpdateDescription& Append();
    // Forgets the descriptions and the answer's values; the highest level is kept.
    void Reset();

    // The description at the offered index, or nullptr when the index is outside the list.
    const CSecureUpdateDescription* GetOffered() const;

    const std::string& GetEntityName() const { return entityName_; }
    void SetEntityName(std::string name) { entityName_ = std::move(name); }
    int GetLevel() const { return level_; }
    void SetLevel(int level) { level_ = level; }
    int GetOfferedIndex() const { return offeredIndex_; }
    void SetOfferedIndex(int index) { offeredIndex_ = index; }
    bool IsComplete() const { return complete_; }
    void SetComplete(bool complete) { complete_ = complete; }
    int GetHighestLevel() const { return highestLevel_; }
    // Raises the highest level; it is never lowered.
    void RaiseHighestLevel(int level);

private:
    // Elements are held by pointer so that references handed out stay valid while the list grows.
    std::vector<std::unique_ptr<CSecureUpdateDescription>> descriptions_;
    std::string entityName_;
    int level_ = 0;
    int offeredIndex_ = -1;
    bool complete_ = false;
    int highestLevel_ = 0;
};

}  // namespace wendra
