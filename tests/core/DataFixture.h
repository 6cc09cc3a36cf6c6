#pragma once

// A data object over a configuration given as text (packed and read from a file, as
// WENDRA_CONFIG does) and the small language document compiled into the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "config/ConfigFixture.h"
#include "core/WendraData.h"
#include "support/TempDir.h"

namespace wendra::test {

class DataFixture : public ::testing::Test {
protected:
    // Loads a configuration whose root holds `inner`; a fresh data object each time.
    void Load(std::string_view inner) {
        data_ = std::make_unique<CWendraData>();
        data_->SetConfigurationFile(WriteSealedConfiguration(dir_, ConfigurationXml(inner)));
        ASSERT_TRUE(data_->InitializeProvider());
    }

    CWendraData& Data() { return *data_; }

    TempDir dir_;
    std::unique_ptr<CWendraData> data_;
};

// An update-description answer with one "for-entity" holding the given "update" elements.
inline std::string Answer(std::string_view updates, std::string_view entity = "orva;0") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updates service=\"s\" date=\"d\">";
    xml += "<for-entity name=\"";
    xml += entity;
    xml += "\" level=\"3\">";
    xml += updates;
    xml += "</for-entity></updates>";
    return xml;
}

// One online update element.
inline std::string Online(int to, std::string_view fileName, std::string_view released = "released",
                          std::string_view size = "100", std::string_view uri = "http://files/x") {
    std::string xml = "<update from=\"0\" to=\"" + std::to_string(to) + "\" status=\"online\" uri=\"";
    xml += uri;
    xml += "\" size=\"";
    xml += size;
    xml += "\" md5=\"0123\" key=\"ABCD\" provided=\"2026-01-01\"";
    if (released != "<none>") {
        xml += " released=\"";
        xml += released;
        xml += "\"";
    }
    xml += " filename=\"";
    xml += fileName;
    xml += "\"/>";
    return xml;
}

}  // namespace wendra::test
