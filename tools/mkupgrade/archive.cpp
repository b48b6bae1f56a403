/*
 * Builds tar and ar archives as byte strings in memory, without touching the file system or any
 * shared state. tarArchive runs each entry through tarEntry and closes with tarEnd; tarEntry puts
 * long-name entries in front where needed, and every tar header comes from tarHeader. Owner and
 * time are fixed values, so equal input gives equal bytes.
 */
#include "archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace upgradearchive {

namespace {

void octal(char* field, size_t width, unsigned long long value)
{
    std::snprintf(field, width, "%0*llo", int(width - 1), value);
}

std::string padded(const std::string& data)
{
    // The outer remainder keeps data of exactly 512 bytes from gaining an empty block; 513 bytes
    // gain 511.
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

}  // namespace

std::string tarHeader(const TarEntry& e)
{
    char h[512];
    std::memset(h, 0, sizeof h);
    std::memcpy(h, e.name.data(), std::min<size_t>(e.name.size(), 100));
    octal(h + 100, 8, e.mode & 07777);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    const bool carriesData = e.type == '0' || e.type == '\0' || e.type == 'x' || e.type == 'g' || e.type == 'L' ||
                             e.type == 'K';
    // Readers skip this many bytes to the next header, so links and directories must say 0 even
    // when data is set.
    octal(h + 124, 12, carriesData ? e.data.size() : 0);
    octal(h + 136, 12, 1700000000ULL);
    h[156] = e.type;
    std::memcpy(h + 157, e.link.data(), std::min<size_t>(e.link.size(), 100));
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memcpy(h + 265, "root", 4);
    std::memcpy(h + 297, "root", 4);
    octal(h + 329, 8, 0);
    octal(h + 337, 8, 0);
    // The sum is taken with its own field as blanks, so this has to follow all the other fields.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    return std::string(h, sizeof h);
}

std::string tarEntry(const TarEntry& e)
{
    std::string out;
    auto longField = [&](const std::string& value, char type) {
        TarEntry ext{"././@LongLink", type, 0644, value + std::string(1, '\0'), std::string()};
        out += tarHeader(ext) + padded(ext.data);
    };
    if (e.name.size() > 100)
        longField(e.name, 'L');
    if (e.link.size() > 100)
        longField(e.link, 'K');
    out += tarHeader(e);
    if (e.type == '0' || e.type == '\0')
        out += padded(e.data);
    return out;
}

std::string paxEntry(const std::vector<std::pair<std::string, std::string>>& records, char type)
{
    std::string data;
    for (const auto& r : records) {
        // The length counts its own digits: grow it until it fits.
        const size_t body = 1 + r.first.size() + 1 + r.second.size() + 1;
        // A body of 99 bytes starts at 100 and ends at 102: three digits and the body.
        size_t len = body + 1;
        while (std::to_string(len).size() + body != len)
            ++len;
        data += std::to_string(len) + " " + r.first + "=" + r.second + "\n";
    }
    TarEntry ext{"./PaxHeaders/x", type, 0644, data, std::string()};
    return tarHeader(ext) + padded(data);
}

std::string tarEnd()
{
    return std::string(1024, '\0');
}

std::string tarArchive(const std::vector<TarEntry>& entries)
{
    std::string out;
    for (const TarEntry& e : entries)
        out += tarEntry(e);
    return out + tarEnd();
}

std::string arArchive(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string out = "!<arch>\n";
    for (const auto& m : members) {
        char h[61];
        // The field widths and the two closing bytes add up to 60; the 61st byte of h is for
        // snprintf's NUL. Names have to fit in 16 characters, or the later fields shift.
        std::snprintf(h, sizeof h, "%-16s%-12u%-6u%-6u%-8o%-10zu`\n", m.first.c_str(), 1700000000u, 0u, 0u,
                      0100644u, m.second.size());
        out.append(h, 60);
        out += m.second;
        // The newline brings the next header to an even offset and is not counted in the member's
        // size.
        if (m.second.size() % 2)
            out.push_back('\n');
    }
    return out;
}

}  // namespace upgradearchive
