#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>

namespace wendra {

class CXMLDOM;

// A handle to one node of a CXMLDOM document: an element, the document itself, a text or an
// attribute. It shares ownership of the document tree, so a handle stays valid after its CXMLDOM
// has loaded another document or gone away. A default-constructed handle is "no node".
class CXMLNode {
public:
    CXMLNode() = default;

    explicit operator bool() const { return !node_.empty() || !attribute_.empty(); }
    bool IsAttribute() const { return !attribute_.empty(); }
    bool IsElement() const { return attribute_.empty() && node_.type() == pugi::node_element; }

    // Tag name of an element, name of an attribute, "xml" for the declaration; empty for texts.
    std::string Name() const { return IsAttribute() ? attribute_.name() : node_.name(); }

    friend bool operator==(const CXMLNode& a, const CXMLNode& b) {
        return a.node_ == b.node_ && a.attribute_ == b.attribute_;
    }

private:
    friend class CXMLDOM;
    CXMLNode(std::shared_ptr<pugi::xml_document> document, pugi::xml_node node,
             pugi::xml_attribute attribute = {})
        : document_(std::move(document)), node_(node), attribute_(attribute) {}

    std::shared_ptr<pugi::xml_document> document_;
    pugi::xml_node node_;            // the attribute's element for an attribute handle
    pugi::xml_attribute attribute_;  // set only for attribute handles
};

}  // namespace wendra
