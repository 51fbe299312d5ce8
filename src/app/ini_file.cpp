/*
 * Parses and writes the sectioned text held by CIniFile. Load feeds the file in 64 KiB chunks to
 * TakeLines, which cuts out complete lines and hands each to TakeLine. TakeLine tracks the current
 * section and stores entries through WriteText with create set, so read entries pass the same
 * checks as written ones. The caller keeps the current section name, so it carries over from one
 * chunk to the next. SaveText turns the lists back into text and Save puts it in the file, while
 * every lookup goes through SectionIndex and EntryIndex, linear searches by exact bytes.
 */
#include "app/ini_file.h"

#include <array>
#include <charconv>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace kb70 {

Q_LOGGING_CATEGORY(lcIniFile, "kb70.app.inifile")

namespace {

// The same six characters as isspace in the C locale, tested directly so the result does not
// depend on the current locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips leading blanks and a '+' (a '-' stays for the number parser); false
// when no number starts there.
bool NumberStart(std::string_view& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    const bool plus = i < text.size() && text[i] == '+';
    if (plus) {
        ++i;
    }
    text.remove_prefix(i);
    // A '-' is only taken when no '+' came before it, so "+-1" gives false; one '.' may then
    // precede the first digit: " -.5" leaves "-.5" and gives true, " -x" gives false.
    size_t j = !plus && !text.empty() && text[0] == '-' ? 1 : 0;
    if (j < text.size() && text[j] == '.') {
        ++j;
    }
    return j < text.size() && IsDigit(text[j]);
}

// Why a saved file could not give this entry back unchanged; empty when it can.
std::string_view Unstorable(std::string_view section, std::string_view entry, std::string_view value) {
    constexpr auto npos = std::string_view::npos;
    // The checks run in this order, so the first rule a name or value breaks decides which error
    // text is returned.
    if (section.find('\n') != npos || entry.find('\n') != npos || value.find('\n') != npos) {
        return CIniFile::kErrorLineFeed;
    }
    // The reader strips every leading '[' and trailing ']' of a header.
    if (section.starts_with('[') || section.ends_with(']')) {
        return CIniFile::kErrorSectionBrackets;
    }
    // The first '=' of a line ends the name.
    if (entry.find('=') != npos) {
        return CIniFile::kErrorEntryEquals;
    }
    // A line like "[x=y]" would read back as a header, because TakeLine tests for the brackets
    // before it looks for '='.
    if (entry.starts_with('[') && value.ends_with(']')) {
        return CIniFile::kErrorLooksLikeHeader;
    }
    // Lengths are those of the written line without its end: a header is the name plus two
    // brackets, an entry is name, '=' and value. Example: entry "a" with a 2045-byte value makes
    // 2047 bytes, one over the limit, and is refused.
    if (section.size() + 2 > CIniFile::kMaxLineLength || entry.size() + 1 + value.size() > CIniFile::kMaxLineLength) {
        return CIniFile::kErrorLineTooLong;
    }
    return {};
}

}  // namespace

bool CIniFile::Load() {
    // A missing file is not an error and leaves last_error_ as it was; callers can tell it from an
    // unreadable file by checking whether the file exists.
    if (file_name_.isEmpty() || !QFileInfo::exists(file_name_)) {
        return false;
    }
    QFile file(file_name_);
    // A folder or other path that is not a regular file exists but is refused here with
    // kErrorOpen.
    if (!QFileInfo(file_name_).isFile() || !file.open(QIODevice::ReadOnly)) {
        last_error_ = kErrorOpen;
        return false;
    }

    // Read in chunks: only the unfinished line is carried from one to the
    // next, and a line too long ends the reading without reading the rest.
    std::string pending;
    // Kept outside the loop so that entries in a later chunk still land under a header read in an
    // earlier one.
    std::string section;
    bool stopped = false;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n < 0) {
            // Entries taken from earlier chunks stay in the lists.
            last_error_ = kErrorOpen;
            return false;
        }
        if (n == 0) {
            break;
        }
        pending.append(chunk.data(), static_cast<size_t>(n));
        // `used` is the offset of the first unfinished line; only the bytes before it are erased,
        // so `pending` holds at most one unfinished line plus the next chunk.
        const size_t used = TakeLines(pending, false, section, stopped);
        if (stopped) {
            break;
        }
        pending.erase(0, used);
    }
    if (!stopped) {
        // At end of file the last line may lack an LF; with at_end set it is taken as a complete
        // line.
        TakeLines(pending, true, section, stopped);
    }
    if (stopped) {
        qCInfo(lcIniFile) << "line too long, reading of" << file_name_ << "ends there";
    }
    // True even after a stop: everything before the long line has been taken.
    return true;
}

void CIniFile::LoadText(std::string_view text) {
    // Each call starts outside any section, so entries before the first header go into a section
    // with the empty name; a line too long ends the parse without any report.
    std::string section;
    bool stopped = false;
    TakeLines(text, true, section, stopped);
}

size_t CIniFile::TakeLines(std::string_view text, bool at_end, std::string& section, bool& stopped) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos && !at_end) {
            // Unfinished: more may follow, unless it is too long already
            // (allowing for a CR before the LF still to come).
            stopped = text.size() - pos > kMaxLineLength + 1;
            return pos;
        }
        const size_t stop = eol == std::string_view::npos ? text.size() : eol;
        std::string_view line = text.substr(pos, stop - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        // Only one CR is removed, so a value that ends in CR survives when SaveText writes an
        // extra CR before the LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The limit is tested after the CR is removed, matching the line lengths Unstorable
        // allows.
        if (line.size() > kMaxLineLength) {
            stopped = true;
            return pos;
        }
        TakeLine(line, section);
    }
    return pos;
}

void CIniFile::TakeLine(std::string_view line, std::string& section) {
    if (line.empty()) {
        return;
    }
    // Any line that starts with '[' and ends with ']' is a header, even if it holds '='. Every
    // leading '[' and trailing ']' is stripped: "[[a]]" names section "a", and "[]" names the
    // empty section.
    if (line.front() == '[' && line.back() == ']') {
        const size_t start = line.find_first_not_of('[');
        std::string_view name = start == std::string_view::npos ? std::string_view{} : line.substr(start);
        const size_t last = name.find_last_not_of(']');
        name = last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
        // A header only sets the current section; the section is created by the first entry under
        // it, so a header with no entries adds nothing.
        section.assign(name);
        return;
    }
    // The first '=' splits name from value: "a=b=c" gives entry "a" with value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return;  // neither a header nor an entry
    }
    // With create set, a repeated entry name replaces the earlier value in its first position, and
    // a repeated header adds to the section first read under that name.
    WriteText(section, line.substr(0, eq), line.substr(eq + 1), true);
}

std::string CIniFile::SaveText() const {
    std::string text;
    for (const Section& s : sections_) {
        // Reading creates a section only when an entry comes under it, so an empty section could
        // not come back and is left out.
        if (s.entries.empty()) {
            continue;
        }
        text += '[';
        text += s.name;
        text += "]\n";
        for (const Entry& e : s.entries) {
            text += e.name;
            text += '=';
            text += e.value;
            // Reading strips one CR before the LF: a value's own last CR
            // needs a second one.
            text += e.value.ends_with('\r') ? "\r\n" : "\n";
        }
        // The empty line after each section is skipped by TakeLine when read.
        text += '\n';
    }
    return text;
}

bool CIniFile::Save() const {
    const std::string text = SaveText();
    QSaveFile file(file_name_);
    // A file in a folder we may not create files in is still written in place.
    file.setDirectWriteFallback(true);
    // Unbuffered, and checked before commit: commit() alone does not notice a
    // failing final flush (disk full, size limit) and would rename a cut-short
    // file over the old one.
    if (file_name_.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.flush() || file.error() != QFileDevice::NoError || !file.commit()) {
        qCWarning(lcIniFile) << "cannot write" << file_name_ << file.errorString();
        return false;
    }
    return true;
}

const CIniFile::Entry* CIniFile::Find(std::string_view section, std::string_view entry) {
    const int s = SectionIndex(section);
    if (s < 0) {
        last_error_ = kErrorNoSection;
        return nullptr;
    }
    const int e = EntryIndex(s, entry);
    if (e < 0) {
        last_error_ = kErrorNoEntry;
        return nullptr;
    }
    // The pointer points into sections_; a later WriteText that appends a section or an entry may
    // reallocate the vector and make it dangle.
    return &sections_[static_cast<size_t>(s)].entries[static_cast<size_t>(e)];
}

std::string CIniFile::ReadText(std::string_view section, std::string_view entry) {
    const Entry* e = Find(section, entry);
    // A missing entry and an empty value both give an empty string; only LastError tells them
    // apart, and it is not cleared when a read succeeds.
    return e ? e->value : std::string{};
}

int32_t CIniFile::ReadInt(std::string_view section, std::string_view entry) {
    const std::string value = ReadText(section, entry);
    std::string_view text = value;
    if (!NumberStart(text)) {
        return 0;
    }
    const bool negative = text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    int64_t result = 0;
    // Digits are summed in 64 bits and clamped at 2^31, the magnitude of the smallest int32, so
    // the sum never overflows: "-3000000000" gives -2147483648 and "3000000000" gives 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    // Stops at the first character that is not a digit: "12abc" gives 12, and ".5" gives 0.
    for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
        result = result * 10 + (text[i] - '0');
        if (result > kLimit) {
            result = kLimit;
        }
    }
    if (negative) {
        return static_cast<int32_t>(-result);
    }
    return result > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : static_cast<int32_t>(result);
}

double CIniFile::ReadReal(std::string_view section, std::string_view entry) {
    const std::string value = ReadText(section, entry);
    std::string_view text = value;
    if (!NumberStart(text)) {
        return 0;
    }
    double result = 0;
    // The text starts with '-', '.' or a digit, and from_chars reads as far as it can: "2.5kg"
    // gives 2.5, while "1e999" is out of range, sets an error and gives 0.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    (void)ptr;
    return ec == std::errc{} ? result : 0.0;
}

bool CIniFile::WriteText(std::string_view section, std::string_view entry, std::string_view value, bool create) {
    // Refused before any lookup, so a refusal leaves the lists untouched.
    if (const std::string_view why = Unstorable(section, entry, value); !why.empty()) {
        last_error_ = why;
        return false;
    }
    int s = SectionIndex(section);
    if (s < 0) {
        if (!create) {
            // No last error is set for a missing section when create is false.
            return false;
        }
        sections_.push_back(Section{std::string(section), {}});
        s = SectionCount() - 1;
    }
    auto& entries = sections_[static_cast<size_t>(s)].entries;
    const int e = EntryIndex(s, entry);
    if (e >= 0) {
        // An existing entry keeps its position; only its value changes.
        entries[static_cast<size_t>(e)].value.assign(value);
        return true;
    }
    if (!create) {
        return false;
    }
    entries.push_back(Entry{std::string(entry), std::string(value)});
    return true;
}

bool CIniFile::WriteInt(std::string_view section, std::string_view entry, int32_t value, bool create) {
    // 16 bytes hold the longest int32 text, "-2147483648" (11 characters), so the conversion
    // cannot run out of room.
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return WriteText(section, entry, std::string_view(buf, static_cast<size_t>(end - buf)), create);
}

bool CIniFile::WriteReal(std::string_view section, std::string_view entry, double value, bool create) {
    // Same text as printf "%e", but independent of the C locale's decimal point.
    char buf[64];
    // Example: 1.5 becomes "1.500000e+00"; the longest finite result, such as "-1.797693e+308",
    // fits easily in 64 bytes.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 6);
    (void)ec;
    return WriteText(section, entry, std::string_view(buf, static_cast<size_t>(end - buf)), create);
}

bool CIniFile::RemoveEntry(std::string_view section, std::string_view entry) {
    const int s = SectionIndex(section);
    // EntryIndex gives -1 for a section index of -1, so one test covers a missing section and a
    // missing entry before anything is indexed.
    const int e = EntryIndex(s, entry);
    if (e < 0) {
        return false;
    }
    auto& entries = sections_[static_cast<size_t>(s)].entries;
    entries.erase(entries.begin() + e);
    return true;
}

bool CIniFile::RemoveSection(std::string_view section) {
    const int s = SectionIndex(section);
    if (s < 0) {
        return false;
    }
    // Erasing shifts the later sections down, so indexes obtained earlier from SectionIndex no
    // longer hold.
    sections_.erase(sections_.begin() + s);
    return true;
}

int CIniFile::SectionIndex(std::string_view section) const {
    for (size_t i = 0; i < sections_.size(); ++i) {
        // The first match is the only one, because WriteText reuses an existing section instead of
        // adding a second of the same name.
        if (sections_[i].name == section) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CIniFile::EntryIndex(int sectionIndex, std::string_view entry) const {
    // The bounds test lets callers pass SectionIndex's -1 unchecked.
    if (sectionIndex < 0 || sectionIndex >= SectionCount()) {
        return -1;
    }
    const auto& entries = sections_[static_cast<size_t>(sectionIndex)].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == entry) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CIniFile::EntryCount(std::string_view section) const {
    const int s = SectionIndex(section);
    return s < 0 ? -1 : static_cast<int>(sections_[static_cast<size_t>(s)].entries.size());
}

}  // namespace kb70
