/*
 * Asks one SNMP agent for four fixed system and IP objects in a single GET and hands the answers
 * back as a linked list. snmplite_Get() opens a session, ties its socket to a network interface,
 * waits for the response and has snmplite_BuildValues() copy the variables into the caller's list.
 * The response is freed before returning, so the list holds its own copies, which the caller
 * releases with snmplite_ValFree().
 */
#include "snmplite.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// sysDescr, sysUpTime, ipInReceives, ipOutRequests.
const oid kObjects[4][9] = {
    {1, 3, 6, 1, 2, 1, 1, 1, 0},
    {1, 3, 6, 1, 2, 1, 1, 3, 0},
    {1, 3, 6, 1, 2, 1, 4, 3, 0},
    {1, 3, 6, 1, 2, 1, 4, 10, 0},
};

void append(SNMPliteVal_list* list, SNMPliteValue* v)
{
    SNMPliteValue** link = &list->root;
    while (*link)
        link = &(*link)->next;
    *link = v;
    ++list->nTotalCount;
}

}  // namespace

void snmplite_LibraryQuiet()
{
    static bool done = false;
    if (done)
        return;
    // These settings are library-wide, so they are made once, ahead of the first session.
    done = true;
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
}

void snmplite_ValFree(SNMPliteVal_list* list)
{
    if (!list)
        return;
    for (SNMPliteValue* v = list->root; v;) {
        SNMPliteValue* next = v->next;
        // The text came from calloc and the node from new, hence free here and delete below.
        free(v->text);
        delete v;
        v = next;
    }
    list->root = nullptr;
    list->nTotalCount = 0;
}

int snmplite_BuildValues(const struct variable_list* vars, SNMPliteVal_list* list)
{
    // Frees the nodes of an earlier call, so the list must be initialised before its first use. If
    // memory runs out below, the list simply ends early and the count returned is what was added.
    snmplite_ValFree(list);
    for (const netsnmp_variable_list* var = vars; var; var = var->next_variable) {
        SNMPliteValue* v = new (std::nothrow) SNMPliteValue();
        if (!v)
            break;
        if (var->type == ASN_OCTET_STR) {
            const size_t len = var->val.string ? var->val_len : 0;
            v->text = static_cast<char*>(calloc(len + 1, 1));
            if (!v->text) {
                delete v;
                break;
            }
            v->type = SNMPLITE_TEXT;
            // This is the length of the full string plus its NUL, not of the cut text: "Linux
            // host, v5" gives 15 while text holds "Linux host".
            v->value_len = static_cast<int>(len + 1);
            // The text ends at the first comma (and a NUL ends it anyway).
            size_t n = 0;
            while (n < len && var->val.string[n] != ',' && var->val.string[n] != '\0')
                ++n;
            memcpy(v->text, var->val.string, n);
        } else if (var->type == ASN_INTEGER && var->val.integer && var->val_len >= sizeof(long)) {
            v->type = SNMPLITE_INTEGER;
            v->integer = *var->val.integer;
        } else
            v->type = SNMPLITE_OTHER;
        append(list, v);
    }
    return list->nTotalCount;
}

// Returns 0 with the list filled, 1 on a time-out, 2 when the agent answers with an error, 3 on
// other failures and -1 when no usable session could be set up. The list is touched only on the
// way to 0.
int snmplite_Get(const char* local, const char* ifname, const char* peer, int version, const char* community,
                 int timeout_us, int retries, SNMPliteVal_list* list)
{
    snmplite_LibraryQuiet();
    netsnmp_session setup;
    snmp_sess_init(&setup);
    if (version == 1)
        setup.version = SNMP_VERSION_1;
    else if (version == 2)
        setup.version = SNMP_VERSION_2c;
    else if (version == 3)
        setup.version = SNMP_VERSION_3;
    setup.retries = retries;
    setup.timeout = timeout_us;
    char peerName[96];
    snprintf(peerName, sizeof peerName, "udp:%s:161", peer ? peer : "");
    char localName[64];
    snprintf(localName, sizeof localName, "%s:0", local ? local : "0.0.0.0");
    setup.peername = peerName;
    setup.localname = localName;
    setup.community = reinterpret_cast<u_char*>(const_cast<char*>(community ? community : ""));
    setup.community_len = community ? strlen(community) : 0;

    void* sess = snmp_sess_open(&setup);
    if (sess) {
        // The request leaves through the port's device, like every probe.
        netsnmp_transport* t = snmp_sess_transport(sess);
        // An interface name is required: without one, or if binding fails, the session is closed
        // and the call gives up rather than let routing choose the device.
        if (!t || t->sock < 0 || !ifname || !*ifname ||
            setsockopt(t->sock, SOL_SOCKET, SO_BINDTODEVICE, ifname, static_cast<socklen_t>(strlen(ifname))) != 0) {
            snmp_sess_close(sess);
            sess = nullptr;
        }
    }
    if (!sess) {
        printf("[SNMPLITE] snmp_open(...) failed! return -1\n");
        return -1;
    }

    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    for (const auto& o : kObjects)
        snmp_add_null_var(pdu, o, sizeof o / sizeof o[0]);
    netsnmp_pdu* response = nullptr;
    // The library disposes of the request PDU itself, so only the response is freed below.
    const int status = snmp_sess_synch_response(sess, pdu, &response);
    int ret;
    if (status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR) {
        snmplite_BuildValues(response->variables, list);
        ret = 0;
    } else if (status == STAT_SUCCESS && response) {
        printf("[SNMPLITE] Error in packet\nReason: %s\n", snmp_errstring(static_cast<int>(response->errstat)));
        ret = 2;
    } else if (status == STAT_TIMEOUT) {
        printf("[SNMPLITE] Timeout: No Response from %s\n", peer ? peer : "");
        ret = 1;
    } else
        ret = 3;
    if (response)
        snmp_free_pdu(response);
    snmp_sess_close(sess);
    fflush(stdout);
    return ret;
}
