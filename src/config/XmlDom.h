#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/XmlNode.h"

namespace wendra {

// One XML document: parse, path queries (XPath 1.0), building and serialization, plus helpers
// that rewrite the XML declaration of a document held as text. Texts are UTF-8 in memory.
// Every operation takes the object's lock, so one object may be queried from several threads.
class CXMLDOM {
public:
    // Outcome of the last operation, GetErrorCode().
    enum EError : int {
        eNoError = 0,
        eRuntimeFailed = 1,  // kept for the code table; cannot happen here
        eNoParser = 2,
        eInitializing = 3,
        eEmptyText = 4,
        eParseFailed = 5,
        eParserFailed = 6,  // the parser ran out of memory or failed internally
    };

    // Deeper documents are refused as malformed: hostile input must not reach the parser's
    // and the evaluator's recursive paths.
    static constexpr int kMaxDepth = 256;

    CXMLDOM() = default;
    ~CXMLDOM() = default;
    CXMLDOM(const CXMLDOM&) = delete;
    CXMLDOM& operator=(const CXMLDOM&) = delete;
    CXMLDOM(CXMLDOM&& other) noexcept;
    CXMLDOM& operator=(CXMLDOM&& other) noexcept;

    bool Initialize();
    void Reset();
    bool Create(std::string_view encoding, std::string_view rootName, std::string_view version);
    // Parses a text held in memory; it is UTF-8 whatever its declaration names.
    bool LoadXml(std::string_view text);
    // Parses bytes in the encoding they declare (BOM, UTF-16/32 layout or the declaration).
    bool LoadBytes(std::string_view bytes);
    // The whole document, its declaration naming UTF-8 (the encoding of the returned text).
    bool GetXml(std::string& out) const;

    // The index-th match (0 = first in document order, -1 = last) of an XPath query run from the
    // context node, or from the document without one. A query that does not compile answers none.
    CXMLNode SelectNode(std::string_view query, int index = 0, const CXMLNode& context = {}) const;
    // Every match of the query in document order, from one evaluation: a loop over SelectNode with
    // a growing index evaluates the query once per index and so costs the square of the matches.
    std::vector<CXMLNode> SelectNodes(std::string_view query, const CXMLNode& context = {}) const;
    bool GetNodeText(const CXMLNode& context, std::string_view query, std::string& out) const;
    // Text of one node: an attribute's value, else the trimmed text of the node and its descendants.
    bool GetText(const CXMLNode& node, std::string& out) const;
    bool GetAttribute(const CXMLNode& node, std::string_view name, std::string& out) const;
    bool AddAttribute(const CXMLNode& node, std::string_view name, std::string_view value);
    bool AddText(const CXMLNode& node, std::string_view text);
    bool AddServiceElement(const CXMLNode& parent);

    bool IsReady() const;
    bool IsLoaded() const;
    CXMLNode GetRoot() const;
    std::string GetRootName() const;
    std::string GetVersion() const;
    std::string GetEncoding() const;
    int GetErrorCode() const;
    std::string GetErrorText() const;

    // Declaration helpers; they work on a text, not on the loaded document.
    static bool FindDeclaration(std::string_view text, std::string& declaration, std::size_t& start,
                                std::size_t& end);
    static std::ptrdiff_t GetDeclarationAttribute(std::string_view declaration, std::string_view name,
                                                  std::string& pair, std::string& value);
    static bool SetDeclaration(std::string& text, std::optional<std::string_view> newEncoding = std::nullopt,
                               std::optional<std::string_view> onlyIfEncoding = std::nullopt);
    static bool ConvertDeclarationEncoding(std::string& text, bool toUtf8);
    static void EscapeXml(std::string& text);

private:
    struct State {
        std::shared_ptr<pugi::xml_document> document;  // the parser instance; null when not ready
        pugi::xml_node root;
        pugi::xml_node declaration;
        std::string rootName;
        std::string version;
        std::string encoding;
        std::string errorText;
        int errorCode = eNoError;
        bool loaded = false;
    };

    void ResetLocked();
    bool InitializeLocked();
    bool ParseLocked(const void* data, std::size_t size, pugi::xml_encoding encoding,
                     std::string_view textForErrors);
    CXMLNode SelectLocked(std::string_view query, int index, const CXMLNode& context) const;
    // The sorted matches of a node-set query; empty when it does not compile or is no node set.
    pugi::xpath_node_set EvaluateLocked(std::string_view query, const CXMLNode& context) const;

    mutable std::mutex mutex_;
    State state_;
};

}  // namespace wendra
