// A control-connection stream cut at input-chosen points into the reply
// reader, and every reply through the data-mode and SIZE parsers.
//
// Input: one byte n, then n cut lengths (one byte each), then the stream.
#include "ftp_codec.h"
#include "ftp_reply.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

// Feeds the stream to one FtpReplyReader in pieces, drains the complete replies after each piece,
// and passes their first lines to the PASV, EPSV and SIZE parsers. The reader lives across the
// pieces, so a reply may be split at any byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t cuts = data[0] % 16;
    if (size < 1 + cuts)
        return 0;
    std::vector<size_t> pieces(data + 1, data + 1 + cuts);
    const char* stream = reinterpret_cast<const char*>(data + 1 + cuts);
    size_t len = size - 1 - cuts;

    nettest::FtpReplyReader reader;
    size_t pos = 0, piece = 0;
    size_t handedOut = 0;
    while (pos < len) {
        // Adding 1 keeps a zero cut byte from stalling the loop: cuts 0 and 4 on a 10-byte stream
        // give pieces of 1, 5 and a final 4.
        size_t n = piece < pieces.size() ? pieces[piece++] + 1 : len - pos;
        if (n > len - pos)
            n = len - pos;
        reader.append(stream + pos, n);
        pos += n;
        nettest::FtpReply reply;
        nettest::FtpReplyReader::Status st;
        while ((st = reader.next(&reply)) == nettest::FtpReplyReader::Status::Complete) {
            if (reply.code < 0 || reply.code > 999 || reply.firstLine.size() > nettest::FtpReplyReader::kMaxLine ||
                reply.lastLine.size() > nettest::FtpReplyReader::kMaxLine)
                abort();
            handedOut += reply.firstLine.size();
            struct in_addr a;
            uint16_t port = 0;
            if (nettest::parsePasvReply(reply.firstLine, &a, &port) && port == 0)
                abort();
            if (nettest::parseEpsvReply(reply.firstLine, &port) && port == 0)
                abort();
            // Starts negative so that a parser reporting success without setting a size aborts.
            int64_t sz = -1;
            if (nettest::parseSizeReply(reply.firstLine, &sz) && sz < 0)
                abort();
        }
        if (reader.buffered() > nettest::FtpReplyReader::kMaxReply + pos)
            abort();
    }
    // Catches text handed out twice, since the first lines together cannot be longer than the
    // stream.
    if (handedOut > len)
        abort();
    return 0;
}
