// An SNMP PDU as the library parses it from arbitrary bytes, then our value
// list: one node per variable, each text no longer than the value received.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snmplite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    snmplite_LibraryQuiet();
    std::vector<u_char> d(data, data + size);
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    pdu->version = SNMP_VERSION_1;
    size_t len = d.size();
    if (snmp_pdu_parse(pdu, d.data(), &len) == 0) {
        int vars = 0;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
            ++vars;
        SNMPliteVal_list list{};
        if (snmplite_BuildValues(pdu->variables, &list) != vars || list.nTotalCount != vars)
            abort();
        const netsnmp_variable_list* v = pdu->variables;
        for (const SNMPliteValue* n = list.root; n; n = n->next, v = v->next_variable) {
            if (n->type == SNMPLITE_TEXT &&
                (n->value_len != static_cast<int>(v->val_len) + 1 || strlen(n->text) + 1 > static_cast<size_t>(n->value_len)))
                abort();
        }
        snmplite_ValFree(&list);
    }
    snmp_free_pdu(pdu);
    return 0;
}
