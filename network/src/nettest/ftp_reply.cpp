/*
 * Cuts the byte stream of the control connection into single replies. append() only collects
 * bytes; next() and hasComplete() both run scan(), which resumes where the last call stopped and
 * keeps its offsets into buf_ in members. A complete reply stays marked until next() copies it out
 * and erases it, and a refused stream stays refused until clear().
 */
#include "ftp_reply.h"

#include <string.h>

namespace nettest {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool threeDigits(const char* p, size_t len)
{
    return len >= 3 && isDigit(p[0]) && isDigit(p[1]) && isDigit(p[2]);
}

int codeOf(const char* p) { return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0'); }

}  // namespace

int ftpReplyCode(const char* text)
{
    // strnlen stops at the terminator, so a text shorter than three characters is not read past
    // its end.
    if (!text || !threeDigits(text, strnlen(text, 3)))
        return -1;
    return codeOf(text);
}

void FtpReplyReader::append(const char* data, size_t len)
{
    if (bad_ || len == 0)
        return;
    buf_.append(data, len);
}

FtpReplyReader::Status FtpReplyReader::fail(const char* why)
{
    bad_ = true;
    error_ = why;
    return Status::Bad;
}

FtpReplyReader::Status FtpReplyReader::scan()
{
    if (bad_)
        return Status::Bad;
    while (!complete_) {
        const char* base = buf_.data();
        const void* nl = scanned_ < buf_.size()
            ? memchr(base + scanned_, '\n', buf_.size() - scanned_) : nullptr;
        if (!nl) {
            // Remembers that these bytes hold no LF, so a line arriving in small pieces is not
            // searched from its start again.
            scanned_ = buf_.size();
            // The extra 1 leaves room for a CR whose LF has not arrived yet: 4096 characters plus
            // CR are 4097 bytes and still pass.
            if (buf_.size() - lineStart_ > kMaxLine + 1)
                return fail("reply line too long");
            if (buf_.size() > kMaxReply)
                return fail("reply too long");
            return Status::Incomplete;
        }
        size_t lf = static_cast<const char*>(nl) - base;
        size_t end = lf;
        if (end > lineStart_ && base[end - 1] == '\r')
            --end;
        const char* line = base + lineStart_;
        size_t len = end - lineStart_;
        if (len > kMaxLine)
            return fail("reply line too long");
        if (lf + 1 > kMaxReply)
            return fail("reply too long");

        bool last = false;
        if (code_ < 0) {
            if (!threeDigits(line, len))
                return fail("reply does not begin with a code");
            if (len == 3 || line[3] == ' ')
                last = true;
            else if (line[3] != '-')
                return fail("reply code not followed by a blank or '-'");
            code_ = codeOf(line);
            firstEnd_ = end;
        } else if (threeDigits(line, len) && codeOf(line) == code_ && (len == 3 || line[3] == ' ')) {
            // Inside a 230 reply, "230-more" and " 230 x" are plain text lines; "230 Done" or a
            // bare "230" closes it.
            last = true;
        }
        ++lines_;
        if (last) {
            lastStart_ = lineStart_;
            lastEnd_ = end;
            replyEnd_ = lf + 1;
            complete_ = true;
        }
        lineStart_ = scanned_ = lf + 1;
    }
    return Status::Complete;
}

bool FtpReplyReader::hasComplete()
{
    return scan() == Status::Complete;
}

FtpReplyReader::Status FtpReplyReader::next(FtpReply* out)
{
    Status st = scan();
    if (st != Status::Complete)
        return st;
    if (out) {
        out->code = code_;
        out->firstLine.assign(buf_, 0, firstEnd_);
        out->lastLine.assign(buf_, lastStart_, lastEnd_ - lastStart_);
        out->lines = lines_;
    }
    // For "150 Ok\r\n226 Done\r\n" replyEnd_ is 8, so the 226 moves to offset 0, where the zeroed
    // offsets expect it.
    buf_.erase(0, replyEnd_);
    lineStart_ = scanned_ = 0;
    code_ = -1;
    lines_ = 0;
    firstEnd_ = lastStart_ = lastEnd_ = replyEnd_ = 0;
    complete_ = false;
    return Status::Complete;
}

void FtpReplyReader::clear()
{
    *this = FtpReplyReader();
}

}  // namespace nettest
