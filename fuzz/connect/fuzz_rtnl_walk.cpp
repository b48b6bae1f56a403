// The autoconfiguration's walk over rtnetlink datagrams and the readers of
// /proc/net/if_inet6 and /proc/net/ipv6_route lines, over arbitrary bytes.
// Nothing is read outside the input (ASan), the same bytes give the same
// answer, and only messages of the watched interface change what was learnt.
#include "inet6_wire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The device of the datagrams in the seeds is index 3.
    Inet6AutoSeen a{}, b{};
    std::vector<std::string> notes;
    const int na = inet6RtnlWalk(data, size, 3, &a, &notes);
    const int nb = inet6RtnlWalk(data, size, 3, &b, nullptr);
    if (na != nb || memcmp(&a, &b, sizeof a) != 0)
        abort();
    if (na < 0 || static_cast<size_t>(na) * 16 > size)
        abort();
    // An index that the input never holds: nothing may be learnt.
    const uint32_t absent = 0x7FFFFF3D;
    if (!memmem(data, size, &absent, sizeof absent)) {
        Inet6AutoSeen c{};
        inet6RtnlWalk(data, size, static_cast<int>(absent), &c, nullptr);
        static const Inet6AutoSeen none{};
        if (memcmp(&c, &none, sizeof c) != 0)
            abort();
    }
    IfInet6Line line;
    if (inet6ParseIfInet6Line(reinterpret_cast<const char*>(data), size, &line) &&
        strnlen(line.dev, sizeof line.dev) == sizeof line.dev)
        abort();
    Inet6RouteLine route;
    if (inet6ParseRouteLine(reinterpret_cast<const char*>(data), size, &route)) {
        if (strnlen(route.dev, sizeof route.dev) == sizeof route.dev || route.dstLen > 0xFF)
            abort();
        // A route of a device the line does not name is never taken.
        if (inet6RouteFromAdvertisement(route, "", {line}))
            abort();
        inet6RouteFromAdvertisement(route, route.dev, {line});
    }
    return 0;
}
