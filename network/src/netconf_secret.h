// Secrets in a port's net-conf (the PPP password): one protected form for
// every writer and reader of such a key, never the clear text.
//
// Form: "enc1:" followed by base64(nonce[12] | AES-256-GCM ciphertext |
// tag[16]); the key name is bound in as associated data, so a value copied to
// another key does not open. The 32-byte key is made from the kernel's random
// source on first use and kept in <root>/var/lib/netagent/netconf.key
// (directory 0700, file 0600, both root's); nothing builds a key in.
//
// A stored value without the prefix is taken as clear text once (what an
// older agent wrote); the next save of the configuration protects it.
#pragma once

#include <stddef.h>

#include <string>

namespace netconf {

constexpr const char kSecretPrefix[] = "enc1:";
// The longest clear secret a record carries (127 characters and a NUL).
constexpr size_t kSecretMax = 127;
// The longest protected value: prefix and base64 of 12 + 127 + 16 bytes.
constexpr size_t kSecretTextMax = 5 + 4 * ((12 + kSecretMax + 16 + 2) / 3);

// The protected form of clear (at most kSecretMax bytes) for the key name
// into *out. An empty secret is stored as "" (nothing to hide). false on any
// failure (no key, a crypto error, too long): *out is then empty and the
// caller stores nothing.
bool protectSecret(const char* name, const char* clear, std::string* out);

// The clear text of a stored value into out (size bytes, always terminated).
// Returns 1 when the value was protected and opened, 0 when it was clear text
// (copied as it is), -1 when it carries the prefix but does not open (wrong
// key, damaged, other name): out is then empty.
int revealSecret(const char* name, const char* stored, char* out, size_t size);

// The key file's path under the unit root.
std::string secretKeyPath();

// The codec's own parts, for tests and the fuzz target.
std::string base64Encode(const unsigned char* data, size_t len);
// Strict: padding only at the end, no blanks; false on anything else.
bool base64Decode(const char* text, std::string* out);

}  // namespace netconf
