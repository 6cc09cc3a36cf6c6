#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <utility>

namespace wendra {

// One element of a CVxXML tree. The value is kept escaped (entities as written in XML), the
// attribute text raw, exactly as between the tag name and the closing bracket.
class CVxNode {
public:
    CVxNode() = default;
    CVxNode(std::string name, std::string attributes)
        : name_(std::move(name)), attributes_(std::move(attributes)) {}

    // Stores name and attributes as given and the value with its entities encoded.
    void Set(std::string_view name, std::string_view value, std::string_view attributes);
    // Appends a child and sets it. The reference stays valid while the tree lives.
    CVxNode& AddChild(std::string_view name, std::string_view value, std::string_view attributes);
    // The index-th child (0 = first) named exactly name, its value decoded into value; none = null.
    CVxNode* FindChild(std::string_view name, int index, std::string& value);
    const CVxNode* FindChild(std::string_view name, int index, std::string& value) const;

    const std::string& Name() const { return name_; }
    const std::string& Value() const { return value_; }
    const std::string& Attributes() const { return attributes_; }
    const std::list<CVxNode>& Children() const { return children_; }

private:
    friend class CVxXML;
    std::string name_;
    std::string value_;
    std::string attributes_;
    std::list<CVxNode> children_;  // a list: AddChild's references survive later additions
};

// The system's own small XML reader and writer, working by plain text search: elements,
// attribute texts, element texts and the five predefined entities. An element must not contain
// a descendant of its own name (the first closing tag of that name ends it).
class CVxXML {
public:
    // Parsing refuses deeper documents; the reader is recursive and reads network answers.
    static constexpr int kMaxDepth = 256;

    explicit CVxXML(std::string_view declarationAttributes);

    CVxNode& Root() { return root_; }
    const CVxNode& Root() const { return root_; }

    // Appends the document's top-level elements to the root. False without a declaration, and
    // when the elements nest deeper than kMaxDepth (the tree is then left as it was).
    bool Parse(std::string_view text);
    // The whole document as indented text, replacing out.
    void Write(std::string& out) const;

    static void GetNodeData(const CVxNode& node, std::string& name, std::string& value,
                            std::string& attributes);
    // Value of a double-quoted attribute in a raw attribute text; value unchanged when not found.
    static bool GetAttributeValue(std::string_view name, std::string_view attributes, std::string& value);
    static void EncodeEntities(std::string& text);
    static void DecodeEntities(std::string& text);

private:
    std::size_t ParseDeclaration(std::string_view text);
    bool ParseChildren(std::string_view text, CVxNode& parent, int depth);
    static void WriteNode(const CVxNode& node, int depth, std::string& out);

    CVxNode root_;
};

// The document class of the ticket requests and answers.
class OwnCRyXml : public CVxXML {
public:
    OwnCRyXml() : CVxXML("version=\"1.0\" encoding=\"UTF-8\"") {}
};

}  // namespace wendra
