/*
 * Wraps a pugixml document behind a mutex: it loads text or raw bytes, refuses trees that the
 * parser accepts but that could not be written out and read back, selects nodes by XPath, and
 * reads or edits their text and attributes. Each public member takes mutex_ and calls a *Locked
 * helper, so those helpers run only with the lock held. Selections return CXMLNode handles that
 * share ownership of the tree. The static declaration helpers work on plain text without the lock,
 * and GetXml uses them to rewrite the encoding it writes out.
 */
#include "config/XmlDom.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <utility>

#include "config/XmlByteDecoder.h"
#include "config/XmlEscape.h"
#include "util/TextCompare.h"
#include "util/TextConversion.h"

namespace wendra {
namespace {

// parse_declaration keeps "<?xml ...?>" as a node in the tree, so IsWellFormedDeclaration can
// check it and ParseLocked can read version and encoding from it; without the flag no declaration
// node appears.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration;
// Longest piece of a source line quoted in an error text; minified documents are one line.
constexpr std::size_t kMaxQuotedLine = 1024;

// Continuation bytes have the bit pattern 10xxxxxx; skipping them makes the column count
// characters, so a two-byte "é" moves it by one.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "reason in line:position\r\nsource line\r\n"; line and position count from 1, the position in
// characters. An overlong line is quoted around the error position only.
std::string FormatParseError(std::string_view reason, std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = offset == 0 ? 0 : [&] {
        const std::size_t newline = text.rfind('\n', offset - 1);
        return newline == std::string_view::npos ? 0 : newline + 1;
    }();
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    if (lineEnd > lineStart && text[lineEnd - 1] == '\r') --lineEnd;

    const long line =
        1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
    long column = 1;
    for (std::size_t i = lineStart; i < offset; ++i) {
        if (!IsContinuationByte(text[i])) ++column;
    }

    std::size_t from = lineStart;
    std::size_t to = lineEnd;
    // Example: a 5000-byte line with the error at byte 3000 of it is quoted from byte 2488 to
    // 3512. Both ends then move outwards past continuation bytes, so no character is cut in two.
    if (to - from > kMaxQuotedLine) {
        const std::size_t anchor = std::min(offset, lineEnd);
        from = std::max(lineStart, anchor > kMaxQuotedLine / 2 ? anchor - kMaxQuotedLine / 2 : 0);
        to = std::min(lineEnd, from + kMaxQuotedLine);
        while (from > lineStart && IsContinuationByte(text[from]))
            --from;
        while (to < lineEnd && IsContinuationByte(text[to]))
            ++to;
    }

    std::string out(reason);
    out += " in " + std::to_string(line) + ":" + std::to_string(column) + "\r\n";
    out.append(text.substr(from, to - from));
    out += "\r\n";
    return out;
}

// The offset of a node's "<" in the parsed text, for error positions.
std::size_t NodeOffset(const pugi::xml_node& node) {
    // offset_debug gives -1 when no offset is known; that and 0 both map to 0, and any other value
    // is stepped back one byte.
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset <= 0) return 0;
    return static_cast<std::size_t>(offset - 1);
}

// Checks what the parser accepts but a well-formed document of ours never has: nesting deeper
// than the limit and more than one document element. Iterative, so any depth is safe to walk.
// The parser takes a declaration's attributes as any attributes; a document is only accepted when
// what it declares could be written out and read in again: version "1.n", an encoding name,
// standalone yes or no, each at most once, and nothing else.
bool IsWellFormedDeclaration(const pugi::xml_node& declaration) {
    // Only ASCII is taken: an encoding name starts with a letter, followed by letters, digits,
    // '.', '_' or '-'.
    const auto isNameChar = [](char c, bool first) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return letter || (!first && ((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'));
    };
    // The parser also takes "<?XML" and "<?xMl" for a declaration; XML names it in lower case.
    if (std::string_view(declaration.name()) != "xml") return false;
    // seen holds one bit per known attribute (1 version, 2 encoding, 4 standalone). An unknown
    // name gets bit 0, passes the repeat check, and is refused by the last branch.
    unsigned seen = 0;
    for (const pugi::xml_attribute& attribute : declaration.attributes()) {
        const std::string_view name = attribute.name();
        const std::string_view value = attribute.value();
        const unsigned bit = name == "version"      ? 1u
                             : name == "encoding"   ? 2u
                             : name == "standalone" ? 4u
                                                    : 0u;
        if ((seen & bit) != 0) return false;  // each at most once
        seen |= bit;
        if (name == "version") {
            // "1." must be followed by at least one digit and nothing else: "1.0" and "1.10" pass,
            // while "1.", "1.0a" and "2.0" fail.
            if (value.size() < 3 || value.substr(0, 2) != "1." ||
                value.find_first_not_of("0123456789", 2) != std::string_view::npos)
                return false;
        } else if (name == "encoding") {
            if (value.empty()) return false;
            for (std::size_t i = 0; i < value.size(); ++i)
                if (!isNameChar(value[i], i == 0)) return false;
        } else if (name == "standalone") {
            if (value != "yes" && value != "no") return false;
        } else {
            return false;
        }
    }
    return true;
}

// A first pass over the document's children checks the declaration and counts top-level elements;
// a second pass walks every node in document order. The first faulty node is returned with reason
// set. An empty node means no fault was found, and reason is then left as it was.
pugi::xml_node FindStructureFault(const pugi::xml_document& document, std::string& reason) {
    int elements = 0;
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_declaration && !IsWellFormedDeclaration(child)) {
            reason = "Malformed XML declaration";
            return child;
        }
        // This runs after the well-formed check, so a malformed declaration in any position is
        // reported as malformed rather than as misplaced.
        if (child.type() == pugi::node_declaration && child != document.first_child()) {
            reason = "XML declaration not at the start";
            return child;
        }
        if (child.type() == pugi::node_element && ++elements > 1) {
            reason = "Only one top level element is allowed";
            return child;
        }
    }
    // Top-level children start at depth 1; each step down adds one and each step up takes one
    // away. Climbing past the last top-level node reaches the document node, which has no sibling,
    // and its empty parent then ends the loop.
    int depth = 1;
    pugi::xml_node current = document.first_child();
    while (current) {
        // The test is strictly greater, so an element exactly kMaxDepth deep is still accepted;
        // only an element can trigger this fault.
        if (current.type() == pugi::node_element && depth > CXMLDOM::kMaxDepth) {
            reason = "Elements nested too deeply";
            return current;
        }
        // The parser turns a character reference beyond U+10FFFF into bytes that are not UTF-8.
        bool valid = IsValidUtf8(current.name()) && IsValidUtf8(current.value());
        for (const pugi::xml_attribute& attribute : current.attributes())
            valid = valid && IsValidUtf8(attribute.name()) && IsValidUtf8(attribute.value());
        if (!valid) {
            reason = "Character reference out of range";
            return current;
        }
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            ++depth;
            continue;
        }
        while (current && !current.next_sibling()) {
            current = current.parent();
            --depth;
        }
        if (current) current = current.next_sibling();
    }
    return {};
}

// Text of an element or the document: its text and CDATA descendants in document order.
std::string DescendantText(const pugi::xml_node& top) {
    // Walks the subtree of top in document order and appends only text and CDATA values, so
    // comments and attribute values are left out. The joined text goes through Trim before it is
    // returned.
    std::string text;
    pugi::xml_node current = top.first_child();
    while (current) {
        const pugi::xml_node_type type = current.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) text += current.value();
        if (pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        // Climbing stops at top, so the walk never steps into top's own siblings; reaching top
        // means the subtree is done.
        while (current != top && !current.next_sibling())
            current = current.parent();
        if (current == top) break;
        current = current.next_sibling();
    }
    return std::string(Trim(text));
}

// An attribute handle gives the attribute value, and elements and the document give their joined
// descendant text. Text, CDATA, comment and processing-instruction nodes give their own value; any
// other kind, such as a declaration, gives an empty string.
std::string NodeText(const CXMLNode& handle, const pugi::xml_node& node,
                     const pugi::xml_attribute& attribute) {
    if (handle.IsAttribute()) return attribute.value();
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_document:
            return DescendantText(node);
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return node.value();
        default:
            return {};
    }
}

// Any byte from 0x80 up counts as a name character, so multi-byte UTF-8 names pass without being
// decoded.
bool IsNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || std::isdigit(c) || c == '-' || c == '.';
}

// A name the serializer can write back as one: the parser of the other side must read it again.
bool IsValidName(std::string_view name) {
    // Root and attribute names are checked here before they enter the tree; an empty name, or one
    // starting with a digit, '-' or '.', is refused.
    if (name.empty() || !IsNameStart(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return IsNameChar(static_cast<unsigned char>(c)); });
}

class StringWriter : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override {
        result.append(static_cast<const char*>(data), size);
    }
    std::string result;
};

}  // namespace

// Only the source is locked, because the object being built is not yet visible to other threads.
// The source is left with a default-constructed State.
CXMLDOM::CXMLDOM(CXMLDOM&& other) noexcept {
    std::lock_guard lock(other.mutex_);
    state_ = std::move(other.state_);
    other.state_ = State{};
}

CXMLDOM& CXMLDOM::operator=(CXMLDOM&& other) noexcept {
    if (this != &other) {
        // std::scoped_lock takes both mutexes without deadlocking when two threads move in
        // opposite directions. The self-move check is needed because locking the same std::mutex
        // twice is undefined.
        std::scoped_lock lock(mutex_, other.mutex_);
        state_ = std::move(other.state_);
        other.state_ = State{};
    }
    return *this;
}

bool CXMLDOM::Initialize() {
    std::lock_guard lock(mutex_);
    return InitializeLocked();
}

bool CXMLDOM::InitializeLocked() {
    if (state_.document) return true;
    // eInitializing stands while the tree is allocated; a failed allocation leaves eNoParser and
    // no document.
    state_.errorCode = eInitializing;
    try {
        state_.document = std::make_shared<pugi::xml_document>();
    } catch (const std::bad_alloc&) {
        state_.errorCode = eNoParser;
        return false;
    }
    state_.errorCode = eNoError;
    return true;
}

void CXMLDOM::Reset() {
    std::lock_guard lock(mutex_);
    ResetLocked();
}

// errorCode and errorText are left as they were, so a Reset does not clear the last error.
void CXMLDOM::ResetLocked() {
    // Handles given out keep their own share of the old tree.
    state_.document.reset();
    state_.root = {};
    state_.declaration = {};
    state_.rootName.clear();
    state_.version.clear();
    state_.encoding.clear();
    state_.loaded = false;
}

// Replaces any document with a new one holding a declaration and, when rootName is given, a root
// element. An empty rootName leaves a declaration-only document that counts as loaded but has no
// root. An invalid rootName returns false, with the declaration already in place and loaded still
// false.
bool CXMLDOM::Create(std::string_view encoding, std::string_view rootName, std::string_view version) {
    std::lock_guard lock(mutex_);
    ResetLocked();
    if (!InitializeLocked()) return false;
    pugi::xml_document& document = *state_.document;

    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    if (!declaration) return false;
    // The version is written as given, even when empty; neither it nor the encoding is checked
    // here.
    declaration.append_attribute("version").set_value(std::string(version).c_str());
    if (!encoding.empty()) declaration.append_attribute("encoding").set_value(std::string(encoding).c_str());
    state_.declaration = declaration;
    state_.encoding = encoding;
    state_.version = version;
    if (rootName.empty()) {
        state_.loaded = true;
        return true;
    }

    if (!IsValidName(rootName) || !document.append_child(std::string(rootName).c_str())) return false;
    state_.root = document.document_element();
    state_.rootName = state_.root.name();
    state_.loaded = true;
    return true;
}

bool CXMLDOM::LoadXml(std::string_view text) {
    std::lock_guard lock(mutex_);
    state_.errorText.clear();
    // Empty text is refused before ResetLocked, so a document loaded earlier stays loaded and only
    // errorCode changes.
    if (text.empty()) {
        state_.errorCode = eEmptyText;
        return false;
    }
    ResetLocked();
    if (!InitializeLocked()) return false;
    // The text is ours and UTF-8, whatever its declaration says (readers write "UTF-16" into it).
    // Bytes that are not UTF-8 would be taken into names, and a zero byte ends the parser's view
    // of the text early: either way the document written out again would not load.
    if (!IsValidUtf8(text) || text.find('\0') != std::string_view::npos) {
        state_.errorCode = eParseFailed;
        state_.errorText = "Text is not valid UTF-8";
        return false;
    }
    // The text is passed again for error messages, so a parse failure puts "reason in line:column"
    // and the quoted line into errorText.
    return ParseLocked(text.data(), text.size(), pugi::encoding_utf8, text);
}

bool CXMLDOM::LoadBytes(std::string_view bytes) {
    // Empty bytes return false before the lock is taken, leaving the document, errorCode and
    // errorText untouched, unlike LoadXml's eEmptyText.
    if (bytes.empty()) return false;
    std::lock_guard lock(mutex_);
    state_.errorText.clear();
    ResetLocked();
    if (!InitializeLocked()) return false;

    const XmlByteDecoder decoder(bytes);
    switch (decoder.Plan()) {
        case XmlByteDecoder::eParserDetects:
            return ParseLocked(bytes.data(), bytes.size(), pugi::encoding_auto, {});
        case XmlByteDecoder::eUtf8:
            // Bytes read as UTF-8 must be valid UTF-8. No LoadBytes path passes text for errors,
            // so errorText stays empty here and after any parse failure.
            if (!IsValidUtf8(bytes)) {
                state_.errorCode = eParseFailed;
                return false;
            }
            return ParseLocked(bytes.data(), bytes.size(), pugi::encoding_utf8, {});
        case XmlByteDecoder::eConvert: {
            std::string utf8;
            if (decoder.ConvertToUtf8(utf8))
                return ParseLocked(utf8.data(), utf8.size(), pugi::encoding_utf8, {});
            break;
        }
    }
    state_.errorCode = eParseFailed;
    return false;
}

// Must be called with mutex_ held and state_.document allocated. load_buffer copies the data, so
// the converted string in LoadBytes may be destroyed after this returns. Success sets the root,
// its name and the declaration fields; failure sets errorCode, plus errorText when textForErrors
// is not empty, and empties the tree.
bool CXMLDOM::ParseLocked(const void* data, std::size_t size, pugi::xml_encoding encoding,
                          std::string_view textForErrors) {
    pugi::xml_document& document = *state_.document;
    const pugi::xml_parse_result result = document.load_buffer(data, size, kParseFlags, encoding);
    std::string reason;
    std::size_t offset = 0;
    if (!result) {
        // Running out of memory or an internal parser error gives eParserFailed; every other parse
        // status is a fault in the text and gives eParseFailed.
        state_.errorCode =
            result.status == pugi::status_out_of_memory || result.status == pugi::status_internal_error
                ? eParserFailed
                : eParseFailed;
        reason = result.description();
        offset = result.offset < 0 ? 0 : static_cast<std::size_t>(result.offset);
    } else if (pugi::xml_node fault = FindStructureFault(document, reason)) {
        state_.errorCode = eParseFailed;
        offset = NodeOffset(fault);
    } else {
        state_.loaded = true;
        state_.root = document.document_element();
        state_.rootName = state_.root.name();
        pugi::xml_node first = document.first_child();
        // FindStructureFault has already made sure a declaration can only be the first child. A
        // missing version or encoding attribute reads as an empty string.
        if (std::string_view(first.name()) == "xml") {
            state_.declaration = first;
            state_.version = first.attribute("version").value();
            state_.encoding = first.attribute("encoding").value();
        }
        return true;
    }
    if (!textForErrors.empty()) state_.errorText = FormatParseError(reason, textForErrors, offset);
    // Only the tree is emptied and the document object stays, so IsReady remains true while
    // IsLoaded stays false.
    document.reset();
    return false;
}

// Serializes with tab indentation, then rewrites the head through ConvertDeclarationEncoding: a
// UTF-16 encoding or a missing one becomes UTF-8, and a document without a declaration gets one
// prepended. Example: a lone empty root "a" comes out as <?xml version="1.0" encoding="UTF-8"?>
// followed by <a />.
bool CXMLDOM::GetXml(std::string& out) const {
    std::lock_guard lock(mutex_);
    if (!state_.document) return false;
    StringWriter writer;
    // The document's own declaration node is written; none is invented for it.
    state_.document->save(writer, "\t", pugi::format_default | pugi::format_no_declaration,
                          pugi::encoding_utf8);
    out = std::move(writer.result);
    ConvertDeclarationEncoding(out, true);
    return true;
}

CXMLNode CXMLDOM::SelectNode(std::string_view query, int index, const CXMLNode& context) const {
    std::lock_guard lock(mutex_);
    return SelectLocked(query, index, context);
}

// An empty context evaluates from the document node; an attribute context needs its parent element
// to form the XPath node. A query that is not a node set, such as count(//a), or that fails to
// compile gives an empty set. sort() puts matches in document order, so indexes count in that
// order.
pugi::xpath_node_set CXMLDOM::EvaluateLocked(std::string_view query, const CXMLNode& context) const {
    if (!state_.document) return {};
    const pugi::xpath_node start = !context ? pugi::xpath_node(*state_.document)
                                   : context.IsAttribute()
                                       ? pugi::xpath_node(context.attribute_, context.node_)
                                       : pugi::xpath_node(context.node_);
    try {
        const pugi::xpath_query compiled(std::string(query).c_str());
        if (compiled.return_type() != pugi::xpath_type_node_set) return {};
        pugi::xpath_node_set matches = compiled.evaluate_node_set(start);
        matches.sort();
        return matches;
    } catch (const pugi::xpath_exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

CXMLNode CXMLDOM::SelectLocked(std::string_view query, int index, const CXMLNode& context) const {
    const pugi::xpath_node_set matches = EvaluateLocked(query, context);
    if (matches.empty()) return {};
    // The handle shares ownership with the context's document when a context is given, otherwise
    // with the current one, so it keeps its tree alive across a Reset.
    const std::shared_ptr<pugi::xml_document>& owner = context ? context.document_ : state_.document;
    const std::size_t count = matches.size();
    std::size_t position = 0;
    // Index -1 picks the last match; other negative indexes and those past the end give an empty
    // handle. With 3 matches, 0 gives the first, 2 and -1 give the third, and 3 gives nothing.
    if (index == -1) {
        position = count - 1;
    } else if (index >= 0 && static_cast<std::size_t>(index) < count) {
        position = static_cast<std::size_t>(index);
    } else {
        return {};
    }
    const pugi::xpath_node& match = matches[position];
    if (match.attribute()) return CXMLNode(owner, match.parent(), match.attribute());
    return CXMLNode(owner, match.node());
}

std::vector<CXMLNode> CXMLDOM::SelectNodes(std::string_view query, const CXMLNode& context) const {
    std::lock_guard lock(mutex_);
    std::vector<CXMLNode> nodes;
    const pugi::xpath_node_set matches = EvaluateLocked(query, context);
    if (matches.empty()) return nodes;
    const std::shared_ptr<pugi::xml_document>& owner = context ? context.document_ : state_.document;
    nodes.reserve(matches.size());
    for (const pugi::xpath_node& match : matches) {
        if (match.attribute())
            nodes.push_back(CXMLNode(owner, match.parent(), match.attribute()));
        else
            nodes.push_back(CXMLNode(owner, match.node()));
    }
    return nodes;
}

bool CXMLDOM::GetNodeText(const CXMLNode& context, std::string_view query, std::string& out) const {
    std::lock_guard lock(mutex_);
    const CXMLNode node = SelectLocked(query, 0, context);
    if (!node) return false;
    out = NodeText(node, node.node_, node.attribute_);
    return true;
}

bool CXMLDOM::GetText(const CXMLNode& node, std::string& out) const {
    std::lock_guard lock(mutex_);
    if (!node) return false;
    out = NodeText(node, node.node_, node.attribute_);
    return true;
}

// An empty handle, an attribute handle or a missing name gives false, and out is then left
// untouched. The first attribute with the name wins.
bool CXMLDOM::GetAttribute(const CXMLNode& node, std::string_view name, std::string& out) const {
    std::lock_guard lock(mutex_);
    if (!node || node.IsAttribute()) return false;
    for (const pugi::xml_attribute& attribute : node.node_.attributes()) {
        if (name == attribute.name()) {
            out = attribute.value();
            return true;
        }
    }
    return false;
}

bool CXMLDOM::AddAttribute(const CXMLNode& node, std::string_view name, std::string_view value) {
    std::lock_guard lock(mutex_);
    // Only element handles and names that pass IsValidName are taken; the value may be any text.
    if (!node.IsElement() || !IsValidName(name)) return false;
    const std::string key(name);
    // As with a named-item map, an attribute of the same name is replaced, never doubled.
    pugi::xml_node element = node.node_;
    pugi::xml_attribute attribute = element.attribute(key.c_str());
    if (!attribute) attribute = element.append_attribute(key.c_str());
    return attribute && attribute.set_value(std::string(value).c_str());
}

bool CXMLDOM::AddText(const CXMLNode& node, std::string_view text) {
    std::lock_guard lock(mutex_);
    // On an attribute handle the text is appended to the current value rather than replacing it.
    if (node.IsAttribute()) {
        pugi::xml_attribute attribute = node.attribute_;
        const std::string value = std::string(attribute.value()).append(text);
        return attribute.set_value(value.c_str());
    }
    if (!node.IsElement()) return false;
    pugi::xml_node element = node.node_;
    // On an element the text becomes a new last text child, and earlier text children stay.
    pugi::xml_node child = element.append_child(pugi::node_pcdata);
    return child && child.set_value(std::string(text).c_str());
}

bool CXMLDOM::AddServiceElement(const CXMLNode& parent) {
    std::lock_guard lock(mutex_);
    if (!parent.IsElement()) return false;
    pugi::xml_node element = parent.node_;
    pugi::xml_node service = element.append_child("service");
    if (!service) return false;
    // An empty text keeps the element written as a start and an end tag.
    service.append_child(pugi::node_pcdata).set_value("");
    return true;
}

// Ready means a tree object exists; loaded means a Create or a load succeeded, so a failed parse
// is ready but not loaded.
bool CXMLDOM::IsReady() const {
    std::lock_guard lock(mutex_);
    return state_.document != nullptr;
}

bool CXMLDOM::IsLoaded() const {
    std::lock_guard lock(mutex_);
    return state_.loaded;
}

CXMLNode CXMLDOM::GetRoot() const {
    std::lock_guard lock(mutex_);
    // No root element, as after a declaration-only Create or a failed load, gives an empty handle.
    if (!state_.root) return {};
    return CXMLNode(state_.document, state_.root);
}

std::string CXMLDOM::GetRootName() const {
    std::lock_guard lock(mutex_);
    return state_.rootName;
}

std::string CXMLDOM::GetVersion() const {
    std::lock_guard lock(mutex_);
    return state_.version;
}

std::string CXMLDOM::GetEncoding() const {
    std::lock_guard lock(mutex_);
    return state_.encoding;
}

int CXMLDOM::GetErrorCode() const {
    std::lock_guard lock(mutex_);
    return state_.errorCode;
}

std::string CXMLDOM::GetErrorText() const {
    std::lock_guard lock(mutex_);
    return state_.errorText;
}

bool CXMLDOM::FindDeclaration(std::string_view text, std::string& declaration, std::size_t& start,
                              std::size_t& end) {
    // A declaration stands only at the head (after a byte order mark or blanks at most): a "<?xml"
    // further on belongs to a comment, a CDATA section or another instruction ("<?xml-stylesheet"),
    // and taking it would cut off everything before it.
    std::size_t open = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // find_first_not_of gives npos on all-blank text; min turns that into the end, so head is
    // empty and false follows.
    open = std::min(text.find_first_not_of(" \t\r\n", open), text.size());
    const std::string_view head = text.substr(open);
    // The sixth character must be a blank or '?', so "<?xml-stylesheet" and "<?xmlfoo" are not
    // taken. Example: a byte order mark and two spaces before <?xml version='1.0'?> give start 5,
    // with end one past its '>'.
    if (!head.starts_with("<?xml") || head.size() < 6 ||
        std::string_view(" \t\r\n?").find(head[5]) == std::string_view::npos)
        return false;
    const std::size_t close = text.find("?>", open);
    if (close == std::string_view::npos) return false;
    start = open;
    end = close + 2;
    declaration = text.substr(open, end - open);
    return true;
}

std::ptrdiff_t CXMLDOM::GetDeclarationAttribute(std::string_view declaration, std::string_view name,
                                                std::string& pair, std::string& value) {
    // The name is found by plain substring search at its first occurrence, and -1 means not found.
    // Example: in version="1.0" encoding='UTF-8', "encoding" is at 14, its value opens with ' at
    // 23 and closes at 29, giving value UTF-8, pair encoding='UTF-8' and the result 14.
    if (name.empty()) return -1;
    const std::size_t at = declaration.find(name);
    if (at == std::string_view::npos) return -1;
    // The value closes with the quote it opened with, so mixed quoting reads each pair right.
    const std::size_t open = declaration.find_first_of("\"'", at + name.size());
    if (open == std::string_view::npos) return -1;
    const std::size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos) return -1;
    value = declaration.substr(open + 1, close - open - 1);
    pair = declaration.substr(at, close - at + 1);
    return static_cast<std::ptrdiff_t>(at);
}

// Rebuilds the declaration from version, encoding and standalone in that order, dropping anything
// else. A missing version becomes version="1.0", and text without a declaration gets one
// prepended. newEncoding replaces the encoding when onlyIfEncoding is absent, when there is no
// encoding, or when the value equals onlyIfEncoding exactly, so encoding="utf-16" survives an
// onlyIfEncoding of "UTF-16". Returns true in every case.
bool CXMLDOM::SetDeclaration(std::string& text, std::optional<std::string_view> newEncoding,
                             std::optional<std::string_view> onlyIfEncoding) {
    std::string declaration;
    std::size_t start = 0;
    std::size_t end = 0;
    const bool found = FindDeclaration(text, declaration, start, end);
    const std::string_view inner =
        found ? std::string_view(declaration).substr(5, declaration.size() - 7) : std::string_view();

    std::string versionPair;
    std::string scratch;
    if (GetDeclarationAttribute(inner, "version", versionPair, scratch) < 0) versionPair = "version=\"1.0\"";

    std::string encodingPair;
    std::string encodingValue;
    bool hasEncoding = GetDeclarationAttribute(inner, "encoding", encodingPair, encodingValue) >= 0;
    if (newEncoding && (!onlyIfEncoding || !hasEncoding || encodingValue == *onlyIfEncoding)) {
        encodingPair = "encoding=\"" + std::string(*newEncoding) + "\"";
        hasEncoding = true;
    }

    std::string standalonePair;
    const bool hasStandalone = GetDeclarationAttribute(inner, "standalone", standalonePair, scratch) >= 0;

    // Kept pairs are copied with their own quotes; only a new encoding is written with double
    // quotes.
    std::string result = "<?xml " + versionPair;
    if (hasEncoding) result += " " + encodingPair;
    if (hasStandalone) result += " " + standalonePair;
    result += "?>";
    result.append(found ? std::string_view(text).substr(end) : std::string_view(text));
    text = std::move(result);
    return true;
}

bool CXMLDOM::ConvertDeclarationEncoding(std::string& text, bool toUtf8) {
    // With toUtf8, UTF-16 becomes UTF-8 and UTF-8 is added where no encoding is named; the other
    // direction swaps the two names.
    return toUtf8 ? SetDeclaration(text, "UTF-8", "UTF-16") : SetDeclaration(text, "UTF-16", "UTF-8");
}

void CXMLDOM::EscapeXml(std::string& text) {
    EscapeXmlText(text);
}

}  // namespace wendra
