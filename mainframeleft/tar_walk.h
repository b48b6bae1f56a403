// The check of a package's data archive before it is installed: a streaming
// reader of tar (ustar and GNU headers, GNU long names and links, pax path
// and linkpath) that accepts only archives whose every entry stays inside
// the installation directory.
//
// Accepted entries: directories, regular files, symbolic and hard links.
// Names (and hard-link targets) must be relative after one leading "./",
// hold no "." or ".." component and no empty one (a directory may end in
// "/"), and may not lie under a path that an earlier entry made a link.
// Where a name is given twice (a pax path or a GNU long name beside the
// header's own), both must pass. At most kMaxEntries entries and
// kMaxNameBytes per name; after the end-of-archive block only zero bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

namespace pkgcheck {

class TarWalk {
public:
    static constexpr size_t kMaxEntries = 100000;
    static constexpr size_t kMaxNameBytes = 4096;
    // Bound of a pax extended header's records.
    static constexpr uint64_t kMaxPaxBytes = 65536;

    // Takes the next bytes of the archive. False once the archive is refused
    // (reason() says why); later calls change nothing.
    bool feed(const void* data, size_t len);
    // After the last byte: true when the archive ended with its end block
    // and nothing was refused.
    bool finish();

    bool refused() const { return !reason_.empty(); }
    const std::string& reason() const { return reason_; }
    size_t entries() const { return entries_; }

private:
    enum class State { Header, Skip, Extended, Padding, Trailer };

    bool refuse(const std::string& why);
    bool onHeader(const unsigned char* h);
    bool onExtendedDone();
    bool checkName(const std::string& name, bool directory, const char* what);
    bool underLink(const std::string& path) const;
    static std::string normalise(const std::string& name);

    State state_ = State::Header;
    unsigned char block_[512];
    size_t have_ = 0;          // bytes of block_ filled
    uint64_t left_ = 0;        // data bytes of the current entry still to come
    uint64_t pad_ = 0;         // padding bytes after them
    char extType_ = 0;         // 'x', 'g', 'L' or 'K' while its data is collected
    std::string ext_;          // that data
    // Taken from the extended headers for the next entry.
    std::string longName_, longLink_, paxPath_, paxLink_;
    bool paxSize_ = false;
    uint64_t paxSizeValue_ = 0;
    std::set<std::string> links_;  // paths that entries made links
    size_t entries_ = 0;
    bool ended_ = false;
    std::string reason_;
};

}  // namespace pkgcheck
