// Control replies of an FTP session.
//
// The server may send several replies in one segment (a 150 and its 226) or
// one reply across many segments (a long multi-line 230). The reader keeps
// every byte it was given and hands out exactly one complete reply at a time;
// what follows stays buffered for the next call.
//
// A reply is one line "NNN text", or "NNN-text" followed by any lines up to
// one that begins with the same "NNN" and a blank (RFC 959). Lines end with
// CR LF or a bare LF. A line over 4 KiB or a reply over 64 KiB is refused, so
// a hostile server cannot make the agent buffer without bound.
#pragma once

#include <stddef.h>

#include <string>

namespace nettest {

struct FtpReply {
    int code = -1;          // from the first line
    std::string firstLine;  // the first line without its line end
    std::string lastLine;   // the closing line without its line end
    size_t lines = 0;
};

class FtpReplyReader {
public:
    static constexpr size_t kMaxLine = 4096;
    static constexpr size_t kMaxReply = 65536;

    enum class Status { Complete, Incomplete, Bad };

    // Adds bytes read from the control connection.
    void append(const char* data, size_t len);

    // Takes the first buffered reply. Incomplete: more bytes are needed (the
    // buffer is untouched). Bad: the stream breaks the reply grammar or the
    // limits; the reader then refuses everything until clear().
    Status next(FtpReply* out);

    // True when a whole reply is buffered, so next() answers without a read.
    bool hasComplete();

    // Bytes buffered and not yet handed out.
    size_t buffered() const { return buf_.size(); }
    // Why the stream was refused ("" while it is sound).
    const std::string& error() const { return error_; }

    void clear();

private:
    Status scan();
    Status fail(const char* why);

    std::string buf_;       // starts with the reply being read
    size_t lineStart_ = 0;  // first byte of the line being scanned
    size_t scanned_ = 0;    // bytes already looked at for a line end
    int code_ = -1;         // code of the reply being read, -1 before its first line
    size_t lines_ = 0;
    size_t firstEnd_ = 0, lastStart_ = 0, lastEnd_ = 0;
    size_t replyEnd_ = 0;   // set when a reply is complete
    bool complete_ = false;
    bool bad_ = false;
    std::string error_;
};

// The reply code of a reply text: its first three characters when all three
// are digits, else -1 (an empty text, as after a wait that passed, gives -1).
int ftpReplyCode(const char* text);

}  // namespace nettest
