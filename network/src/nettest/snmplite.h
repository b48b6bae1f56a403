// A small SNMP GET client on the net-snmp library for the network discovery:
// one session per request, numeric object ids, no configuration or MIB files
// read and no persistent state written.
#pragma once

#include <stddef.h>

struct variable_list;

// Types of a value node.
enum {
    SNMPLITE_OTHER = 0,   // no value kept
    SNMPLITE_INTEGER = 2,
    SNMPLITE_TEXT = 4,
};

struct SNMPliteValue {
    int type;
    long integer;         // SNMPLITE_INTEGER
    char* text;           // SNMPLITE_TEXT: owned, NUL-terminated
    int value_len;        // SNMPLITE_TEXT: size of text's buffer (received length + 1); else 0
    SNMPliteValue* next;
};

struct SNMPliteVal_list {
    SNMPliteValue* root;
    int nTotalCount;
};

// One GET of sysDescr, sysUpTime, ipInReceives and ipOutRequests from peer
// (UDP port 161), leaving through ifname from local (the port's address).
// version 1, 2 or 3 (SNMPv1, v2c, v3; others: the library's default);
// timeout in microseconds per try. 0 answered (list filled), 1 no answer in
// time, 2 the answer carried an error status, 3 any other failure, -1 the
// session could not be opened or bound to ifname. Messages go to standard
// output; the community never does.
int snmplite_Get(const char* local, const char* ifname, const char* peer, int version, const char* community,
                 int timeout_us, int retries, SNMPliteVal_list* list);
// Frees every node and text; the list is left empty with a count of 0.
void snmplite_ValFree(SNMPliteVal_list* list);
// Empties list, then appends one node per variable in order: an octet string
// as text up to its first comma (or NUL), an integer as integer, anything
// else as SNMPLITE_OTHER. The number of nodes.
int snmplite_BuildValues(const struct variable_list* vars, SNMPliteVal_list* list);
// Switches off the library's configuration reading and persistent files;
// every session above does it first. Exposed for the fuzz target.
void snmplite_LibraryQuiet();
