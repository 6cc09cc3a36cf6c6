#pragma once

#include <filesystem>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "catalogue/UpdateEntry.h"

namespace wendra::catalogue {

// The update description of one variant as the catalogue stores it:
//   <update-description service="orva_download">
//     <for-entity name="orva.catalogue.2026.4" level="2">
//       <update from="0" to="2" status="online" uri="files/..." size=".." md5=".." key=".."
//               provided="2026-05-04" released="2026-05-04" filename="..."/>
//       <update from="0" to="3" status="offline"/>
//     </for-entity>
//   </update-description>
// The same element and attribute names go on the wire; the server only adds the date, makes
// relative addresses absolute and leaves out what the request does not ask for.
class VariantDescription {
public:
    std::string service;
    std::string entity;
    std::vector<UpdateEntry> updates;

    // The highest level reached by an online update that is released (not beta); 0 without one.
    int Level() const;

    // False with a reason when the file cannot be read or lacks a required attribute.
    static bool Load(const std::filesystem::path& path, VariantDescription& out, std::string& reason);
    bool Save(const std::filesystem::path& path, std::string& reason) const;

    // Writes the attributes of one update into an element, in the order the client reads them.
    // `uri` replaces the entry's address (the server's absolute form).
    static void WriteUpdate(pugi::xml_node element, const UpdateEntry& entry, const std::string& uri);
    // One update as a single-line element, the form wendra-publish prints.
    static std::string UpdateLine(const UpdateEntry& entry);
};

}  // namespace wendra::catalogue
