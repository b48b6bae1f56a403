// The capture file: opened for one capture at a time, never through a link.
//
// An existing entry must be a regular file: it is opened without following a
// link (and without blocking on a special file), locked with a non-blocking
// exclusive flock and emptied. Otherwise the file is created new (O_EXCL,
// mode 0600). A file locked by another capture is refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The locked, empty file's descriptor, or -1 with the reason in *why.
int pcapOpenCaptureFile(const std::string& path, std::string* why);

// The 24-byte global header of a classic pcap file.
void pcapFileHeader(uint8_t out[24], uint32_t snaplen, uint32_t linktype);

// Writes all of buf at the file's offset; false (errno set) when not all of
// it was written.
bool pcapWriteAll(int fd, const void* buf, size_t len);
