#pragma once
// Shape check of a runtime line as the PC's decoder expects it, written
// independently of the simulator's formatter: form digit, token count, hex
// integers, 8-digit IEEE words, decimal reals, closing "]".

#include <regex>
#include <string>
#include <vector>

namespace kb70::test {

inline std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(' ', start);
        out.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) {
            return out;
        }
        start = pos + 1;
    }
}

// Tokens of a well-formed line without the "[n" head and the "]"; empty when
// the line does not have the shape of form `form` with `values` values.
inline std::vector<std::string> RuntimeTokens(const std::string& line, int form, int values) {
    static const std::regex hex("[0-9A-F]{1,8}");
    static const std::regex ieee("[0-9A-F]{8}");
    static const std::regex real("-?[0-9]+\\.[0-9]+");
    const char head[] = {'[', static_cast<char>('0' + form), ' '};
    if (line.size() < 4 || line.back() != ']' || line.compare(0, 3, head, 3) != 0) {
        return {};
    }
    std::vector<std::string> tokens = SplitBlanks(line.substr(3, line.size() - 4));
    if (static_cast<int>(tokens.size()) != values) {
        return {};
    }
    for (int i = 0; i < values; ++i) {
        const std::string& t = tokens[static_cast<std::size_t>(i)];
        bool ok = false;
        if (i < 4) {
            ok = std::regex_match(t, hex);
        } else if (form == 6) {
            ok = std::regex_match(t, real);
        } else if (i < 23 || i == 25 || i == 26) {
            ok = std::regex_match(t, ieee);
        } else {
            ok = std::regex_match(t, hex);  // g_aux1, g_aux2, g_combo
        }
        if (!ok) {
            return {};
        }
    }
    return tokens;
}

}  // namespace kb70::test
