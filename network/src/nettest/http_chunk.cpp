/*
 * Walks the chunked body of an HTTP message state by state and counts its payload without storing
 * it. feed() may be given pieces of any length, since the state, the bytes left in the chunk and
 * the line counters live in members between calls. Size line, data and line end repeat until a
 * chunk of size 0, after which trailer lines are skipped up to an empty line.
 */
#include "http_chunk.h"

namespace nettest {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Adds to *payload, so the caller's total runs on over several calls, while *used is set afresh to
// the bytes consumed here. After Done, *used may be below len: the rest lies behind the body and
// is left to the caller. On Bad it stops at the refused byte.
ChunkDecoder::Result ChunkDecoder::feed(const char* data, size_t len, uint64_t* payload, size_t* used)
{
    size_t i = 0;
    while (i < len && state_ != State::Done && state_ != State::Bad) {
        char c = data[i];
        switch (state_) {
        case State::Size: {
            int h = hexValue(c);
            if (h >= 0) {
                // 15 hex digits hold any size up to 2^60; more is refused.
                if (++digits_ > 15) {
                    state_ = State::Bad;
                    break;
                }
                // "1A" gives 1, then 1 * 16 + 10 = 26. After a chunk with data size_ is back at 0,
                // because Data counted it down.
                size_ = size_ * 16 + static_cast<uint64_t>(h);
                ++lineLen_;
                ++i;
                break;
            }
            if (digits_ == 0) {
                state_ = State::Bad;
                break;
            }
            inExtension_ = false;
            state_ = State::SizeTail;
            break;
        }
        case State::SizeTail:
            if (++lineLen_ > kMaxLine) {
                state_ = State::Bad;
                break;
            }
            if (c == '\r') {
                state_ = State::SizeLf;
            } else if (c == '\n') {
                state_ = State::SizeLf;
                continue;  // a bare LF ends the line too: handle it there
            } else if (c == ';') {
                // From here to the line end other bytes pass unchecked; before it only blanks do,
                // so "1A 5" is refused and "1A;x=5" is accepted.
                inExtension_ = true;
            } else if (!inExtension_ && c != ' ' && c != '\t') {
                state_ = State::Bad;
                break;
            }
            ++i;
            break;
        case State::SizeLf:
            if (c != '\n') {
                state_ = State::Bad;
                break;
            }
            ++i;
            lineLen_ = 0;
            digits_ = 0;
            if (size_ == 0) {
                state_ = State::TrailerStart;
            } else {
                state_ = State::Data;
            }
            break;
        case State::Data: {
            // With 26 bytes due and 10 in the buffer, 10 are counted, size_ drops to 16 and the
            // next call goes on in this state.
            uint64_t avail = len - i;
            uint64_t take = avail < size_ ? avail : size_;
            *payload += take;
            size_ -= take;
            i += static_cast<size_t>(take);
            if (size_ == 0)
                state_ = State::DataCr;
            break;
        }
        case State::DataCr:
            if (c == '\r') {
                state_ = State::DataLf;
                ++i;
            } else if (c == '\n') {
                // The LF is not consumed here, so a bare LF runs through the same check as one
                // after a CR.
                state_ = State::DataLf;
            } else {
                state_ = State::Bad;
            }
            break;
        case State::DataLf:
            if (c != '\n') {
                state_ = State::Bad;
                break;
            }
            ++i;
            state_ = State::Size;
            break;
        case State::TrailerStart:
            if (c == '\r') {
                state_ = State::EndLf;
                ++i;
            } else if (c == '\n') {
                state_ = State::EndLf;
            } else {
                lineLen_ = 0;
                // c stays unconsumed, so Trailer counts it as the first byte of the line.
                state_ = State::Trailer;
            }
            break;
        case State::Trailer:
            if (++lineLen_ > kMaxLine) {
                state_ = State::Bad;
                break;
            }
            if (c == '\r' || c == '\n') {
                state_ = State::TrailerLf;
                if (c == '\n')
                    continue;
            }
            ++i;
            break;
        case State::TrailerLf:
            if (c != '\n') {
                state_ = State::Bad;
                break;
            }
            ++i;
            state_ = State::TrailerStart;
            break;
        case State::EndLf:
            if (c != '\n') {
                state_ = State::Bad;
                break;
            }
            ++i;
            state_ = State::Done;
            break;
        case State::Done:
        case State::Bad:
            break;
        }
    }
    *used = i;
    if (state_ == State::Bad)
        return Result::Bad;
    return state_ == State::Done ? Result::Done : Result::More;
}

}  // namespace nettest
