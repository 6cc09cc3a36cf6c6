#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wendra {

// The named binary items compiled into the executable (see cmake/EmbedResource.cmake).
// A name or type written as "#311" stands for the number 311; an empty type means raw data (10).
class ResourceTable {
public:
    // One embedded item; generated sources define a static Registration per item.
    class Registration {
    public:
        Registration(const char* type, const char* name, const unsigned char* data, std::size_t size);
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class ResourceTable;
        std::string type_;
        std::string name_;
        std::span<const std::uint8_t> bytes_;
        const Registration* next_ = nullptr;
    };

    // The bytes of the item, or an empty span with found == false.
    static std::span<const std::uint8_t> Find(std::string_view type, std::string_view name, bool& found);
    static bool Contains(std::string_view type, std::string_view name);

    // "#10", "10" and "" all name raw data; other texts are compared without regard to case.
    static std::string NormalizeType(std::string_view type);
    static std::string NormalizeName(std::string_view name);
};

}  // namespace wendra
