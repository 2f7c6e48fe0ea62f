// Spreadsheets built by hand for tests: a minimal zip writer (stored members) and a
// one-sheet workbook around given rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarn::test {

// Works bit by bit without a table: the register starts as all ones and is inverted at the end, so
// an empty string gives 0. The loop variable is unsigned char because a negative char would
// sign-extend and flip the upper bits of the register too.
inline std::uint32_t crc32(const std::string& s) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char c : s) {
        crc ^= c;
        // The subtraction turns the low bit into a mask: 1 becomes all ones and applies the
        // polynomial, 0 becomes zero and leaves a plain shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first whatever the host's byte order, as zip requires: 0x0403 is written as 03 04. Bits
// above the sixteenth are dropped.
inline void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Each member is written twice: header and data go straight to out, while its directory entry
// collects in central, which can only follow the last member.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    std::string central;
    for (const auto& [name, data] : members) {
        // Taken before the local header is written, because the directory entry must point at the
        // header's start; the first member gets 0.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);  // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // Compressed and uncompressed size are equal because members are stored as they are.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<unsigned>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    // Must be read before central is appended, or it would point past the directory.
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(members.size()));
    put16(out, static_cast<unsigned>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

inline const char* const WORKBOOK =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// The Id matches the r:id in WORKBOOK, and the target, relative to xl/, must match the sheet's
// member name in simple_xlsx.
inline const char* const RELS = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>)";

// Rows are inserted verbatim, so the caller supplies finished row elements with any XML escaping
// done.
inline std::string sheet(const std::string& rows) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// A workbook with one sheet of the given rows (and shared strings if any).
inline std::string simple_xlsx(const std::string& rows, const std::string& shared = "") {
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml", "<Types/>"},
        {"xl/workbook.xml", WORKBOOK},
        {"xl/_rels/workbook.xml.rels", RELS},
        {"xl/worksheets/sheet1.xml", sheet(rows)}};
    if (!shared.empty())
        members.emplace_back("xl/sharedStrings.xml",
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                             "main\">" +
                                 shared + "</sst>");
    return make_zip(members);
}

}  // namespace zarn::test
