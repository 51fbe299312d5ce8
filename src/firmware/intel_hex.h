#pragma once
// CIntexFile reads a firmware file in the Intel HEX text format one record
// (line) at a time, checks each record's checksum and summarises the file: the
// address range of the program data and whether configuration data follows.
// The rules are HexReader's (firmware/hex_reader.h); this class is the file
// around them.
//
// Used by the firmware download on the client's thread; one object is
// not meant to be shared between threads. It owns the open file handle and
// nothing else: the file stays on disk and is read again on every pass, so no
// image of the firmware is held in memory.

#include <QString>

#include "firmware/hex_reader.h"

namespace kb70 {

class CIntexFile final : public HexReader {
public:
    CIntexFile() = default;
    ~CIntexFile() = default;

    // Closes a file that is open, opens `path` for reading, counts the records
    // and goes back to the start. A file that cannot be opened counts 0
    // records; the result says whether the file could be opened.
    bool Open(const QString& path);
    bool IsOpen() const { return HasSource(); }
    void Close() { Attach(nullptr); }
};

}  // namespace kb70
