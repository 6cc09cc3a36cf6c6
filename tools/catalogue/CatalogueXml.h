#pragma once

#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>

namespace wendra::catalogue {

// The catalogue's XML files are small; anything larger is not one of them.
inline constexpr std::uintmax_t kMaxCatalogueXmlSize = 16u * 1024 * 1024;

// Reads and parses one of the catalogue's XML files; false with a reason when it is missing,
// too large or not well-formed.
bool LoadXmlFile(const std::filesystem::path& path, pugi::xml_document& document, std::string& reason);

// Writes a document with an UTF-8 declaration, indented, replacing the file atomically; a new file
// is for the owner alone (mode 0600).
bool SaveXmlFile(const pugi::xml_document& document, const std::filesystem::path& path, std::string& reason);

// A document as text: indented, or on one line without a declaration when `oneLine` is set.
std::string XmlText(const pugi::xml_node& node, bool oneLine);

// The attribute as a decimal integer; false when it is missing or not entirely a number.
bool ReadIntAttribute(const pugi::xml_node& node, const char* name, long long& value);

}  // namespace wendra::catalogue
