/*
 * A small XML reader and writer built on plain text search. Parse finds the declaration, then
 * ParseChildren walks the text level by level. At each level, ParseElement locates the next start
 * tag and ParseContent cuts out its attribute text and inner text, which is parsed again one level
 * deeper. Text between elements is appended to the parent's value. WriteNode turns the tree back
 * into tab-indented text; values are stored escaped, and FindChild and GetNodeData decode them on
 * the way out.
 */
#include "config/VxXml.h"

#include <algorithm>
#include <cctype>

#include "config/XmlEscape.h"

namespace wendra {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Tabs and line breaks at the start of a text piece are layout, not content; blanks are kept.
std::string_view StripLeadingBreaks(std::string_view text) {
    // Only tabs, CR and LF are removed, so "\n  x" gives "  x"; text made only of these gives an
    // empty view.
    const std::size_t first = text.find_first_not_of("\t\r\n");
    return first == npos ? std::string_view() : text.substr(first);
}

std::string_view TrimLeft(std::string_view text) {
    // Unlike StripLeadingBreaks, this also drops blanks, vertical tabs and form feeds.
    const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
    return first == npos ? std::string_view() : text.substr(first);
}

// Compares byte by byte after std::tolower on unsigned char, so "<?XML" matches "<?xml" and bytes
// above 127 never reach tolower as negative values.
std::size_t FindIgnoringCase(std::string_view text, std::string_view what) {
    const auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == text.end() ? npos : static_cast<std::size_t>(it - text.begin());
}

// Every field is a view into the text being parsed and is valid only while that text lives.
struct Element {
    std::string_view name;
    std::string_view attributes;
    std::string_view inner;
    std::string_view before;
};

// The element whose start tag "<name" begins the text at or after its first "<": attribute text,
// inner text and the position after its end, or npos.
std::size_t ParseContent(std::string_view text, Element& element) {
    std::string open = "<";
    open.append(element.name);
    const std::size_t start = text.find(open);
    if (start == npos) return npos;
    const std::size_t p = start + open.size();

    // The "/>" is searched only up to the next "<", so a later element's "/>" is not taken as this
    // one's end. For "<a x=\"1\"/><b>", p is 2, the slice is ` x="1"/>`, selfClose is 6, the
    // attributes are `x="1"` and 10 is returned.
    const std::size_t nextOpen = text.find('<', p);
    const std::size_t selfClose = text.substr(p, nextOpen == npos ? npos : nextOpen - p).find("/>");
    if (selfClose != npos) {
        element.attributes = TrimLeft(text.substr(p, selfClose));
        element.inner = {};
        return p + selfClose + 2;
    }

    std::string closeTag = "</";
    closeTag.append(element.name).append(">");
    const std::size_t close = text.find(closeTag, p);
    // gt ends the start tag; it must come before the closing tag, otherwise npos is returned.
    const std::size_t gt = text.find('>', p);
    if (close == npos) {
        // Markup such as "<!DOCTYPE x>" or "<!-- x -->" has no closing tag: it ends at its ">".
        if (element.name.front() != '!' || gt == npos) return npos;
        element.attributes = TrimLeft(text.substr(p, gt - p));
        element.inner = {};
        return gt + 1;
    }
    if (gt == npos || gt >= close) return npos;
    element.attributes = TrimLeft(text.substr(p, gt - p));
    // The inner text keeps its blanks but loses leading tabs and line breaks, so "\n\t\tabc"
    // becomes "abc".
    element.inner = StripLeadingBreaks(text.substr(gt + 1, close - gt - 1));
    return close + closeTag.size();
}

// The first element of the text and the text before it; npos when there is none (also at a
// closing tag of the enclosing level, or when the element is malformed).
std::size_t ParseElement(std::string_view text, Element& element) {
    // Reset so that no field of a previously parsed element survives into this one.
    element = Element{};
    const std::size_t lt = text.find('<');
    if (lt == npos) {
        element.before = text;
        return npos;
    }
    element.before = text.substr(0, lt);
    const std::string_view rest = text.substr(lt + 1);
    // A "<" at the very end, or a "</", means this level holds no further element.
    if (rest.empty() || rest.front() == '/') return npos;
    const std::size_t gt = rest.find('>');
    if (gt == npos) return npos;
    std::string_view tag = rest.substr(0, gt);
    // A trailing "/" is dropped, and the name ends at the first blank or line break: "<br/>" gives
    // "br", and "<a x=\"1\">" gives "a".
    if (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    const std::size_t separator = tag.find_first_of(" \r\n");
    element.name = separator == npos ? tag : tag.substr(0, separator);
    if (element.name.empty()) return npos;
    // The text before lt holds no "<", so ParseContent's search for "<name" lands on this same
    // tag.
    return ParseContent(text, element);
}

}  // namespace

// The value is escaped on the way in, so the tree holds XML text and WriteNode can write it out
// unchanged.
void CVxNode::Set(std::string_view name, std::string_view value, std::string_view attributes) {
    name_ = name;
    value_ = value;
    CVxXML::EncodeEntities(value_);
    attributes_ = attributes;
}

CVxNode& CVxNode::AddChild(std::string_view name, std::string_view value, std::string_view attributes) {
    CVxNode& child = children_.emplace_back();
    child.Set(name, value, attributes);
    return child;
}

// Reuses the const search; the object itself is non-const here, so handing back a mutable child
// pointer is permitted.
CVxNode* CVxNode::FindChild(std::string_view name, int index, std::string& value) {
    return const_cast<CVxNode*>(std::as_const(*this).FindChild(name, index, value));
}

const CVxNode* CVxNode::FindChild(std::string_view name, int index, std::string& value) const {
    // index counts down once for each child with the name, and the child reached at 0 is returned.
    // For index 1 and children a, b, a, the first a is skipped and the second a is returned. value
    // is written only on a match.
    if (index < 0) return nullptr;
    for (const CVxNode& child : children_) {
        if (child.name_ != name || index-- > 0) continue;
        value = child.value_;
        CVxXML::DecodeEntities(value);
        return &child;
    }
    return nullptr;
}

// The root stands for the declaration: its name is "?xml", and its attribute text is what Write
// puts back into "<?xml ...?>".
CVxXML::CVxXML(std::string_view declarationAttributes) : root_("?xml", std::string(declarationAttributes)) {}

bool CVxXML::Parse(std::string_view text) {
    // Snapshot of the root so a failed parse can be undone. New children are only ever appended,
    // so resizing to the old count removes exactly the ones this call added.
    const std::string oldAttributes = root_.attributes_;
    const std::string oldValue = root_.value_;
    const std::size_t oldChildren = root_.children_.size();

    const std::size_t end = ParseDeclaration(text);
    if (end == npos) return false;
    // Text before the declaration is ignored; top-level elements start at depth 1, below the root.
    if (ParseChildren(text.substr(end), root_, 1)) return true;

    root_.attributes_ = oldAttributes;
    root_.value_ = oldValue;
    root_.children_.resize(oldChildren);
    return false;
}

std::size_t CVxXML::ParseDeclaration(std::string_view text) {
    const std::size_t open = FindIgnoringCase(text, "<?xml");
    if (open == npos) return npos;
    // Looked for after the start, so an earlier "?>" cannot make the declaration run backwards.
    const std::size_t close = text.find("?>", open);
    if (close == npos) return npos;
    root_.name_ = "?xml";
    // Adding 5 skips "<?xml". For `<?xml version="1.0"?>` the attributes become ` version="1.0"`
    // with the leading blank, which WriteNode then does not double.
    root_.attributes_ = text.substr(open + 5, close - open - 5);
    return close + 2;
}

// Each round takes one element: the text before it joins the parent's value, the element becomes a
// child parsed recursively, and the loop resumes after the element's end. When no element is
// found, the trailing text is appended and the level succeeds. A malformed element likewise ends
// the level with success.
bool CVxXML::ParseChildren(std::string_view text, CVxNode& parent, int depth) {
    for (;;) {
        Element element;
        const std::size_t end = ParseElement(text, element);
        // Before-text is taken raw from the document, which already matches the escaped form in
        // which values are kept.
        parent.value_.append(StripLeadingBreaks(element.before));
        if (end == npos) return true;
        // Elements found at depths 1 to kMaxDepth are accepted. One level more makes this call
        // false, and that false passes up through every enclosing call to Parse.
        if (depth > kMaxDepth) return false;
        CVxNode& child =
            parent.children_.emplace_back(std::string(element.name), std::string(element.attributes));
        if (!ParseChildren(element.inner, child, depth + 1)) return false;
        text = text.substr(end);
    }
}

void CVxXML::Write(std::string& out) const {
    out.clear();
    WriteNode(root_, 0, out);
}

void CVxXML::WriteNode(const CVxNode& node, int depth, std::string& out) {
    const bool top = depth == 0;
    // Depth 0 is the root, which writes only the declaration. Because it assigns to out rather
    // than appending, the output starts fresh.
    if (top) {
        const std::string& attributes = node.attributes_;
        out = "<?xml";
        if (!attributes.empty() && attributes.front() != ' ') out += ' ';
        out += attributes;
        out += "?>";
    } else {
        // Each other node starts on a new line, indented one tab per level. A child "a" with value
        // "x" at depth 1 gives "\n\t<a>x</a>".
        out += '\n';
        out.append(static_cast<std::size_t>(depth), '\t');
        out += '<';
        out += node.name_;
        if (!node.attributes_.empty()) {
            if (node.attributes_.front() != ' ') out += ' ';
            out += node.attributes_;
        }
        out += '>';
        out += node.value_;
    }
    for (const CVxNode& child : node.children_)
        WriteNode(child, depth + 1, out);
    if (top) return;
    // The closing tag goes on its own indented line only when children were written in between.
    if (!node.children_.empty()) {
        out += '\n';
        out.append(static_cast<std::size_t>(depth), '\t');
    }
    // Names containing "!", such as comments and DOCTYPE, get no closing tag, matching how
    // ParseContent reads them.
    if (node.name_.find('!') == std::string::npos) out.append("</").append(node.name_).append(">");
}

void CVxXML::GetNodeData(const CVxNode& node, std::string& name, std::string& value,
                         std::string& attributes) {
    name = node.name_;
    value = node.value_;
    DecodeEntities(value);
    attributes = node.attributes_;
}

// This is a substring search: the first occurrence of name, then the next double-quoted text after
// it. For name "lang" in `key="12" lang="EN"`, the result is EN.
bool CVxXML::GetAttributeValue(std::string_view name, std::string_view attributes, std::string& value) {
    if (name.empty()) return false;
    const std::size_t at = attributes.find(name);
    if (at == npos) return false;
    const std::size_t open = attributes.find('"', at);
    if (open == npos) return false;
    const std::size_t close = attributes.find('"', open + 1);
    if (close == npos) return false;
    value = attributes.substr(open + 1, close - open - 1);
    return true;
}

void CVxXML::EncodeEntities(std::string& text) {
    EscapeXmlText(text);
}

void CVxXML::DecodeEntities(std::string& text) {
    UnescapeXmlText(text);
}

}  // namespace wendra
