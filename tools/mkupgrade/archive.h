// Writers of the two archive formats of a Debian package, as mkupgrade
// writes them: tar (ustar headers, GNU long names, pax records) and ar. Kept
// apart from the tool so tests can build archives of any shape.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace upgradearchive {

struct TarEntry {
    std::string name;  // written as given
    char type = '0';   // '0' file, '1' hard link, '2' symbolic link, '5' directory, ...
    mode_t mode = 0644;
    std::string data;  // a file's content
    std::string link;  // a link's target
};

// One 512-byte ustar header: name and link cut at 100 bytes, the checksum
// filled in; size is data's length for a file, 0 otherwise.
std::string tarHeader(const TarEntry& e);

// Header and data padded to whole blocks; a name or link longer than 100
// bytes is preceded by a GNU long name ('L') or long link ('K') entry.
std::string tarEntry(const TarEntry& e);

// A pax extended header ('x', or 'g' for a global one) carrying the records
// in order, with its data.
std::string paxEntry(const std::vector<std::pair<std::string, std::string>>& records, char type = 'x');

// The end of an archive: two zero blocks.
std::string tarEnd();

// Entries one after the other, then the end.
std::string tarArchive(const std::vector<TarEntry>& entries);

// An ar archive ("!<arch>") of members in order.
std::string arArchive(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace upgradearchive
