/*
 * Parses CGATS text in one forward pass into a table of strings, checking its structure on the
 * way. The file reader loads the whole file and hands it to the text reader, which splits lines
 * into words and lets the current section decide what they mean. Values stay text until a caller
 * asks for one as a number, so a malformed number surfaces only then. Structural errors are
 * thrown, so a caller gets a complete table or none.
 */
#include "host/colour/cgats.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace inkband::host {
namespace {

// A line's words: runs of non-blanks, or "quoted strings" (quotes removed);
// a # outside quotes starts a comment.
std::vector<std::string> wordsOf(std::string_view line, size_t lineNumber) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Carriage returns count as blanks, so lines ending in CR LF read like those ending in LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos)
                throw std::runtime_error("line " + std::to_string(lineNumber) + ": unterminated quoted string");
            // An empty pair of quotes still adds an empty word, which keeps its place among a
            // row's values.
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// The usual path is Header, Format, Header again, Data, Done.
enum class Section { Header, Format, Data, Done };

}  // namespace

// The match is exact, case included, and the first of any duplicate names wins.
std::optional<size_t> CgatsTable::field(std::string_view name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) return i;
    return std::nullopt;
}

double CgatsTable::number(size_t row, size_t column) const {
    const std::string& text = rows.at(row).at(column);
    double value = 0;
    // The whole text must be consumed: "1.5x" parses as 1.5 but stops early and is refused. The
    // parse ignores the locale. A row or column out of range throws std::out_of_range from at()
    // instead.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        throw std::runtime_error("set " + std::to_string(row + 1) + ", field " + fields.at(column) + ": '" + text +
                                 "' is not a number");
    return value;
}

CgatsTable readCgats(std::string_view text) {
    CgatsTable table;
    Section section = Section::Header;
    size_t lineNumber = 0;
    std::vector<std::string> pending;  // a data set split over lines
    while (!text.empty() && section != Section::Done) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        std::vector<std::string> words = wordsOf(line, lineNumber);
        if (words.empty()) continue;
        if (section == Section::Header) {
            if (words[0] == "BEGIN_DATA_FORMAT") {
                section = Section::Format;
                // Field names may follow on the same line, so the remaining words fall through to
                // the format branch.
                words.erase(words.begin());
            } else if (words[0] == "BEGIN_DATA") {
                if (table.fields.empty())
                    throw std::runtime_error("line " + std::to_string(lineNumber) + ": data before its format");
                section = Section::Data;
                continue;
            } else {
                // A repeated keyword keeps its last value.
                if (words.size() >= 2) table.keywords[words[0]] = words[1];
                continue;
            }
        }
        if (section == Section::Format) {
            for (std::string& word : words) {
                if (word == "END_DATA_FORMAT") {
                    // Back to the header, where further keywords or BEGIN_DATA may follow.
                    section = Section::Header;
                    break;
                }
                table.fields.push_back(std::move(word));
            }
            continue;
        }
        if (words[0] == "END_DATA") {
            section = Section::Done;
            continue;
        }
        pending.insert(pending.end(), words.begin(), words.end());
        // With 4 fields, a line of 3 values waits for the next; 1 more completes the row, while 2
        // more make 5 and throw, since a row must end where a line does.
        if (pending.size() < table.fields.size()) continue;
        if (pending.size() > table.fields.size())
            throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + std::to_string(pending.size()) +
                                     " values for " + std::to_string(table.fields.size()) + " fields");
        table.rows.push_back(std::move(pending));
        // A moved-from vector has no guaranteed contents, so it is cleared before the next row.
        pending.clear();
    }
    if (section != Section::Done) throw std::runtime_error("no complete table (BEGIN_DATA_FORMAT ... END_DATA)");
    // The count is optional and compared as text, so "024" does not match 24 rows.
    if (const auto sets = table.keywords.find("NUMBER_OF_SETS"); sets != table.keywords.end())
        if (sets->second != std::to_string(table.rows.size()))
            throw std::runtime_error("NUMBER_OF_SETS says " + sets->second + " but the table holds " +
                                     std::to_string(table.rows.size()));
    return table;
}

CgatsTable readCgatsFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read '" + path + "'");
    std::ostringstream text;
    text << file.rdbuf();
    try {
        // The temporary string outlives the call, and the table holds its own copies of the words.
        return readCgats(text.str());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("'" + path + "': " + error.what());
    }
}

}  // namespace inkband::host
