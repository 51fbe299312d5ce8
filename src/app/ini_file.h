#pragma once
// CIniFile reads and writes a small sectioned text file ("[Section]" headers,
// "name=value" entries), the format of "vh_setup.ini".
//
// The whole file is held in memory as ordered lists of sections and entries in
// the order of first appearance (reading) or first creation (writing). Names
// compare byte for byte, case-sensitive and untrimmed: "SensorMode = 3" is the
// entry "SensorMode " with the value " 3". Texts are bytes; the program keeps
// them as UTF-8.
//
// Reading: lines end in LF or CR LF; a line of 2047 characters or more ends the
// reading there (what came before is kept); lines that are neither a header
// nor hold '=' are skipped. Saving writes LF line ends and an empty line after
// every section, leaves out sections without entries, and replaces the file
// only once the new content is complete. An entry whose value ends in CR is
// written with CR LF, so that reading strips the line end and keeps the CR.
//
// Whatever is stored reads back unchanged after a save: WriteText refuses
// (false, with a last-error text) a name or value the file cannot hold as it
// is, such as a line feed, an entry name with '=', a section name that
// begins with '[' or ends with ']', or a line too long to be read.
//
// The text itself is parsed and produced by LoadText and SaveText, which work
// on memory; Load and Save are the file around them.
//
// Plain object for one thread at a time; owns its lists and nothing else (the
// file is opened and closed inside Load and Save).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace kb70 {

class CIniFile {
public:
    // Longest line Load takes, without its line end: the reading buffer holds
    // 2048 characters with the line end and the terminating zero.
    static constexpr int kMaxLineLength = 2046;

    static constexpr std::string_view kErrorOpen = "Unable to open ini file.";
    static constexpr std::string_view kErrorNoSection = "Unable to locate specified key.";
    static constexpr std::string_view kErrorNoEntry = "Unable to locate specified value.";
    // WriteText's refusals: what the file could not give back as it was stored.
    static constexpr std::string_view kErrorLineFeed = "Unable to store a line feed in an ini file.";
    static constexpr std::string_view kErrorSectionBrackets =
        "Unable to store a section name that begins with '[' or ends with ']'.";
    static constexpr std::string_view kErrorEntryEquals = "Unable to store an entry name that holds '='.";
    static constexpr std::string_view kErrorLooksLikeHeader =
        "Unable to store an entry that would read back as a section header.";
    static constexpr std::string_view kErrorLineTooLong = "Unable to store a line longer than 2046 characters.";

    // Sets the file name; nothing is read.
    void SetFileName(const QString& name) { file_name_ = name; }
    const QString& FileName() const { return file_name_; }

    // Reads the file, adding to what is held. False if the file does not exist
    // (last error untouched) or cannot be read ("Unable to open ini file.").
    bool Load();
    // Writes all sections with entries, replacing the file. False when the file
    // could not be written; the old file then stays as it was.
    bool Save() const;

    // Parses `text`, the bytes of a whole file, adding to what is held: the
    // rules of Load without the file.
    void LoadText(std::string_view text);
    // The bytes Save writes.
    std::string SaveText() const;

    // Drops all sections and entries.
    void Clear() { sections_.clear(); }

    // The entry's value; empty with the last error set when the section or the
    // entry is missing.
    std::string ReadText(std::string_view section, std::string_view entry);
    // The value as a decimal integer from its start (leading blanks, optional
    // sign, digits up to the first other character; 0 if none; saturated to
    // the 32-bit range).
    int32_t ReadInt(std::string_view section, std::string_view entry);
    // The value as a decimal real number from its start (digits, optional point
    // and exponent; 0 if none or out of the double range).
    double ReadReal(std::string_view section, std::string_view entry);

    // Replaces the entry's value. A missing section or entry is appended when
    // `create` is true; otherwise nothing changes and the result is false.
    // Names and values that a saved file could not give back unchanged are
    // refused: nothing changes, the result is false and the last error says why.
    bool WriteText(std::string_view section, std::string_view entry, std::string_view value, bool create);
    bool WriteInt(std::string_view section, std::string_view entry, int32_t value, bool create);  // "%d"
    bool WriteReal(std::string_view section, std::string_view entry, double value, bool create);  // "%e"

    bool RemoveEntry(std::string_view section, std::string_view entry);
    bool RemoveSection(std::string_view section);

    // Index or -1. EntryIndex gives -1 for a section index that does not exist.
    int SectionIndex(std::string_view section) const;
    int EntryIndex(int sectionIndex, std::string_view entry) const;
    int SectionCount() const { return static_cast<int>(sections_.size()); }
    // Number of entries, or -1 if the section is missing.
    int EntryCount(std::string_view section) const;

    const std::string& LastError() const { return last_error_; }

private:
    struct Entry {
        std::string name;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    // The entry, or null with the last error set.
    const Entry* Find(std::string_view section, std::string_view entry);
    // Parses the complete lines at the start of `text` into the lists and
    // returns the number of bytes they took. With `at_end` the text ends the
    // file, so a last line without a line end counts too. `stopped` is set
    // when reading must end here (a line too long); nothing after it is read.
    size_t TakeLines(std::string_view text, bool at_end, std::string& section, bool& stopped);
    // Parses one line (without its line end) into the lists.
    void TakeLine(std::string_view line, std::string& section);

    QString file_name_;
    std::vector<Section> sections_;
    std::string last_error_;
};

}  // namespace kb70
