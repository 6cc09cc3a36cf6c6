#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalogue/CatalogueLayout.h"
#include "catalogue/CatalogueSettings.h"
#include "catalogue/VariantDescription.h"
#include "util/UniqueFd.h"

namespace wendra::refserver {

// The catalogue folder as the server reads it. Every look-up reads the files again, so that what
// wendra-publish adds while the server runs is served at once (it replaces files atomically).
class Catalogue {
public:
    enum class Lookup { kFound, kNotFound, kUnreadable };

    explicit Catalogue(std::filesystem::path root) : layout_(std::move(root)) {}

    const catalogue::CatalogueLayout& Layout() const { return layout_; }

    bool Settings(catalogue::CatalogueSettings& out, std::string& reason) const;
    // The description whose service and entity match. kUnreadable when none matched and some
    // description file could not be read (the reason names it).
    Lookup FindDescription(std::string_view service, std::string_view entity,
                           catalogue::VariantDescription& out, std::string& reason) const;
    // A regular file below files/ under a safe name; an invalid descriptor when there is none.
    UniqueFd OpenFile(std::string_view name, std::uint64_t& size) const;

private:
    catalogue::CatalogueLayout layout_;
};

}  // namespace wendra::refserver
