// Chunked transfer coding (RFC 9112 7.1) of a download body: counts the
// payload, skips sizes, extensions and trailers, and says when the zero
// chunk and the trailers are through. Bytes are never copied, so the decoder
// runs at line rate over the receive buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nettest {

class ChunkDecoder {
public:
    // Longest size line (with extensions) and trailer line accepted.
    static constexpr size_t kMaxLine = 8192;

    enum class Result {
        More,   // all bytes consumed, the body goes on
        Done,   // the body ended; *used tells where (the rest is not ours)
        Bad,    // broken framing or a size past 2^63
    };

    // Consumes data[0, len): adds the payload bytes to *payload and sets
    // *used to the bytes taken.
    Result feed(const char* data, size_t len, uint64_t* payload, size_t* used);

    bool done() const { return state_ == State::Done; }

private:
    enum class State {
        Size,        // hex digits of a chunk size
        SizeTail,    // blanks, extensions up to the line end
        SizeLf,      // LF after the CR of the size line
        Data,        // payload of the chunk
        DataCr,      // CR after the payload
        DataLf,      // LF after the payload
        TrailerStart,
        Trailer,
        TrailerLf,
        EndLf,       // LF of the final blank line
        Done,
        Bad,
    };

    State state_ = State::Size;
    uint64_t size_ = 0;
    size_t digits_ = 0;
    size_t lineLen_ = 0;
    bool inExtension_ = false;
};

}  // namespace nettest
