/*
 * Holds one variant's update descriptions as owned elements, together with the answer's entity
 * name, level, offered index and completion flag. Reset clears all of these before a new answer is
 * read, while the highest level only ever rises through RaiseHighestLevel.
 */
#include "core/SecureUpdateDescriptionArray.h"

namespace wendra {

CSecureUpdateDescription& CSecureUpdateDescriptionArray::Append() {
    descriptions_.push_back(std::make_unique<CSecureUpdateDescription>());
    return *descriptions_.back();
}

void CSecureUpdateDescriptionArray::Reset() {
    complete_ = false;
    descriptions_.clear();
    level_ = 0;
    entityName_.clear();
    offeredIndex_ = -1;
}

const CSecureUpdateDescription* CSecureUpdateDescriptionArray::GetOffered() const {
    if (offeredIndex_ < 0 || static_cast<std::size_t>(offeredIndex_) >= descriptions_.size()) return nullptr;
    return descriptions_[static_cast<std::size_t>(offeredIndex_)].get();
}

void CSecureUpdateDescriptionArray::RaiseHighestLevel(int level) {
    if (level > highestLevel_) highestLevel_ = level;
}

}  // namespace wendra
