/*
 * Keeps the embedded items in a singly linked list that Registration constructors build and Find
 * searches. Both sides normalize the type and the name first, so stored labels and queries compare
 * as plain strings.
 */
#include "util/ResourceTable.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "util/TextCompare.h"

namespace wendra {
namespace {

// Registrations run during static initialisation, before any thread exists; the list is
// only read afterwards.
std::atomic<const ResourceTable::Registration*>& Head() {
    // A function-local static is initialized on its first call, so registrations from any
    // translation unit find the head ready, whatever their order.
    static std::atomic<const ResourceTable::Registration*> head{nullptr};
    return head;
}

}  // namespace

// The span points at data without copying it, so data must outlive the registration.
ResourceTable::Registration::Registration(const char* type, const char* name, const unsigned char* data,
                                          std::size_t size)
    : type_(NormalizeType(type)), name_(NormalizeName(name)), bytes_(data, size) {
    // Each registration goes to the front, so when two items share a label, Find returns the one
    // registered last.
    next_ = Head().load();
    Head().store(this);
}

std::string ResourceTable::NormalizeType(std::string_view type) {
    // Only these exact spellings map to raw data: "010" becomes "#010" and differs.
    if (type.empty() || type == "#10" || type == "10") return "#10";
    return NormalizeName(type);
}

std::string ResourceTable::NormalizeName(std::string_view name) {
    // Digits without "#" gain one: "311" becomes "#311", while "Icon" becomes "icon".
    if (!name.empty() && name.front() != '#' &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        std::string numbered(1, '#');
        numbered.append(name);  // not "#" + string: g++ 12 warns falsely (-Wrestrict) there
        return numbered;
    }
    return ToLowerAscii(name);
}

std::span<const std::uint8_t> ResourceTable::Find(std::string_view type, std::string_view name, bool& found) {
    const std::string wantedType = NormalizeType(type);
    const std::string wantedName = NormalizeName(name);
    for (const Registration* r = Head().load(); r != nullptr; r = r->next_) {
        if (r->type_ == wantedType && r->name_ == wantedName) {
            found = true;
            return r->bytes_;
        }
    }
    found = false;
    return {};
}

bool ResourceTable::Contains(std::string_view type, std::string_view name) {
    bool found = false;
    Find(type, name, found);
    return found;
}

}  // namespace wendra
