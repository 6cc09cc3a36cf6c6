#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace wendra::test {

// The log's time prefix "dd.mm.yyyy/hh:mm:ss "; in a shape, '0' stands for any digit.
inline constexpr std::string_view kTimePrefixShape = "00.00.0000/00:00:00 ";

inline bool MatchesShape(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool ok =
            shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// The lines of a log (without CR LF); terminated is false when the content does not end in CR LF.
inline std::vector<std::string> SplitLogLines(const std::string& content, bool& terminated) {
    std::vector<std::string> lines;
    terminated = true;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            terminated = false;
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// "LEVEL|message" of a line "<time prefix>[%9s] message"; empty when the line has another form.
inline std::string LevelAndMessage(std::string_view line) {
    const std::size_t tag = kTimePrefixShape.size();
    if (!MatchesShape(line, kTimePrefixShape) || line.size() < tag + 12 || line[tag] != '[' ||
        line.substr(tag + 10, 2) != "] ") {
        return {};
    }
    std::string_view level = line.substr(tag + 1, 9);
    while (!level.empty() && level.front() == ' ')
        level.remove_prefix(1);
    if (level.empty()) return {};
    return std::string(level) + "|" + std::string(line.substr(tag + 12));
}

// LevelAndMessage of every line of a log; a line of another form fails the test.
inline std::vector<std::string> LogMessages(const std::string& content, std::string& problem) {
    bool terminated = false;
    std::vector<std::string> messages;
    for (const std::string& line : SplitLogLines(content, terminated)) {
        std::string message = LevelAndMessage(line);
        if (message.empty()) problem += "bad line: " + line + "\n";
        messages.push_back(std::move(message));
    }
    if (!terminated) problem += "last line without CR LF\n";
    return messages;
}

}  // namespace wendra::test
