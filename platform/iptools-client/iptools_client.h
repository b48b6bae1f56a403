// Client of netagent's UDP protocol: what the IP-tools page and the
// command-line tool speak to the agent with.
//
// A Session is one UDP socket for the whole run: the agent answers every
// command to the address and port it came from, so commands and the reports
// they cause share the socket. The descriptor is non-blocking, for event
// loops; receive() waits with a bound.
//
// Reports are shown as one line each; decoders for report payloads register
// per type (text and JSON). A decoder never shows a password.
#pragma once

#include "b500ipc.h"

#include <netinet/in.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace iptools {

// "A:P" (IPv4 address and port) into out. False with a reason when it is not.
bool parseEndpoint(const std::string& text, struct sockaddr_in* out, std::string* why);

// 32 random bits from the kernel, for a receiver cookie.
uint32_t randomCookie();

// The open command's record (eIPC_cmd_NETPORT_open) for device dev, which
// must fit the record's 15 characters. False with a reason when it does not.
bool netportSetting(const std::string& dev, int32_t alias, bool eswitch, stIPC_NETPORT_setting* out,
                    std::string* why);

// A report that passed the header checks.
struct Report {
    int64_t atMs = 0;  // milliseconds since the session opened
    int32_t type = 0;
    int32_t port = 0;
    uint32_t cookie = 0;
    std::vector<uint8_t> payload;
    struct sockaddr_in from = {};
};

// What a decoder makes of a report payload. A final report says whether the
// job passed or failed; others say nothing.
enum class Verdict { None, Running, Pass, Fail };
struct Decoded {
    std::string text;                        // "key=value ..." fields
    nlohmann::json json = nlohmann::json::object();
    Verdict verdict = Verdict::None;
};
using Decoder = Decoded (*)(const uint8_t* payload, size_t size);

// Registers the decoder of one report type (one per type; the last wins).
void registerDecoder(int32_t type, Decoder decoder);
// The decoded payload, or its length and hex when no decoder knows the type.
Decoded decode(const Report& report);

// The catalogue name without its eIPC_cmd_/eIPC_rpt_ prefix ("UNKNOWN").
std::string typeName(int32_t type);
// A type given as a number or a name ("20102", "NETPORT_closed",
// "eIPC_rpt_NETPORT_closed"); -1 when unknown.
int32_t parseType(const std::string& text);

// "<ms> <NAME>(<type>) port=<id> cookie=0x<8 hex>[ <fields>]"
std::string formatLine(const Report& report);
// The same as one JSON object.
std::string formatJson(const Report& report);

class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A socket bound to bind, talking to agent.
    bool open(const struct sockaddr_in& bind, const struct sockaddr_in& agent, std::string* why);
    // Takes over a UDP socket made elsewhere (for example in another network
    // namespace).
    bool adopt(int fd, const struct sockaddr_in& agent, std::string* why);
    void close();

    // The non-blocking descriptor (-1 when closed).
    int fd() const { return fd_; }
    uint32_t cookie() const { return cookie_; }
    // Without a cookie of its own the session draws a random one when it opens.
    void setCookie(uint32_t cookie)
    {
        cookie_ = cookie;
        cookieSet_ = true;
    }
    // Reports for other cookies are dropped unless this is set.
    void setAllCookies(bool all) { allCookies_ = all; }
    const struct sockaddr_in& agent() const { return agent_; }
    // Milliseconds since the session opened.
    int64_t elapsedMs() const;

    // One command with this session's cookie.
    bool send(int32_t type, int32_t port, const void* payload, size_t size, std::string* why);
    // Bytes exactly as given (hand-made datagrams).
    bool sendRaw(const void* bytes, size_t size, std::string* why);

    // The next report from the agent within timeoutMs (0: only what is
    // already there). Datagrams from elsewhere, bad ones and other cookies
    // are dropped.
    std::optional<Report> receive(int timeoutMs);

private:
    bool setup(std::string* why);

    int fd_ = -1;
    struct sockaddr_in agent_ = {};
    uint32_t cookie_ = 0;
    bool cookieSet_ = false;
    bool allCookies_ = false;
    int64_t startNs_ = 0;
};

}  // namespace iptools
