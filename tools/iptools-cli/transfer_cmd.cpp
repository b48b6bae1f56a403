// The transfer tests from the console: ftpget, ftpput, httpget, tcpthrpt.
// Each option fills one field of the command's setup record; the command
// waits for the final report and exits with its verdict.
#include "job_args.h"
#include "runner.h"
#include "tcpthroughput_records.h"
#include "transfer_records.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace iptools {

namespace {

// Turns the words of the four transfer commands into a JobRun and passes it to runner.runJob().
// Each function works in the same order: split the words with Args, take the shared job options,
// check and copy the command's own options into a cleared setup record, then put that record into
// the job. Input that fails a check ends in usageError() before the job is run. A stop-only job is
// excused from the options that only a start needs. The TestCommand objects at the end tie each
// command word and its usage text to its function.
int ftp(Runner& runner, const std::vector<std::string>& words, bool put)
{
    // The two directions differ in one option: a download takes windowsize, an upload takes size.
    // The other one is not in the list given to Args.
    std::set<std::string> values = {"host", "path", "user", "password-file", "blocksize", "windowsize"};
    if (put)
        values = {"host", "path", "user", "password-file", "blocksize", "size"};
    Args a(words, with(values, kJobValues), with({"inet6", "passive", "active", "linerate", "flttcp113"}, kJobFlags));
    JobRun job;
    job.command = put ? eIPC_cmd_FTPPUT : eIPC_cmd_FTPGET;
    job.finalType = put ? eIPC_rpt_FTPPUT_result : eIPC_rpt_FTPGET_result;
    job.reports = {job.finalType};
    // Args' own error is tested first, so jobOptions() sees only words that were split without
    // one. If the error text is still empty here, jobOptions() failed without giving a reason, and
    // the port is named as what is needed.
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    // -1 lies outside the range accepted for windowsize, so it can mark the option as not given
    // while 0 remains a real value.
    long long block = 0, size = 0, window = -1;
    if (!a.number("blocksize", 0, INT32_MAX, &block) || !a.number("size", 0, INT32_MAX, &size) ||
        !a.number("windowsize", 0, UINT32_MAX, &window))
        return usageError(a.error());
    if (!job.stopOnly && (!a.has("host") || !a.has("path")))
        return usageError(std::string(put ? "ftpput" : "ftpget") + " needs --host H --path P");
    // Both modes may be given together; only a start with neither is refused.
    if (!job.stopOnly && !a.has("passive") && !a.has("active"))
        return usageError("give --passive, --active or both");
    std::string why;
    // A generic lambda, because the upload and download records are different types that share
    // these field names. It is compiled once for each, and the fields that differ are set after it
    // returns. Its error text goes into why, since a failure can come from Args or from reading
    // the password file.
    auto fill = [&](auto& s) -> bool {
        s.use_inet6 = a.has("inet6");
        s.with_passive = a.has("passive");
        s.with_active = a.has("active");
        s.flag_linerate = a.has("linerate");
        s.flag_flttcp113 = a.has("flttcp113");
        if (!a.text("host", s.srv_host, sizeof s.srv_host) || !a.text("path", s.file_path, sizeof s.file_path) ||
            !a.text("user", s.username, sizeof s.username)) {
            why = a.error();
            return false;
        }
        // Without a password file the field stays zero from the memset() and the call still
        // succeeds.
        return !a.has("password-file") || readSecretLine(a.get("password-file"), s.password, sizeof s.password, "password", &why);
    };
    if (put) {
        stIPC_FTPPUT_setup s;
        // Clears padding between the fields as well as the fields themselves, so no leftover stack
        // bytes remain in the record.
        memset(&s, 0, sizeof s);
        if (!fill(s))
            return usageError(why);
        s.data_sendsize = static_cast<int32_t>(block);
        s.file_size = static_cast<int32_t>(size);
        setRecords(&job, s);
    } else {
        stIPC_FTPGET_setup s;
        memset(&s, 0, sizeof s);
        if (!fill(s))
            return usageError(why);
        s.data_recvsize = static_cast<int32_t>(block);
        // "--windowsize 0" gives with_windowsize 1 and windowsize 0; leaving the option out gives
        // 0 and 0.
        s.with_windowsize = window >= 0;
        s.windowsize = window >= 0 ? static_cast<uint32_t>(window) : 0;
        setRecords(&job, s);
    }
    return runner.runJob(job);
}

// The two wrappers only fix the direction, because a TestCommand is given a function of runner and
// words alone.
int ftpGet(Runner& runner, const std::vector<std::string>& words) { return ftp(runner, words, false); }
int ftpPut(Runner& runner, const std::vector<std::string>& words) { return ftp(runner, words, true); }

// Follows the same steps as ftp() with a single record type. The number options start at 0, and
// that is what the record carries when they are not given.
int httpGet(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, with({"url", "blocksize", "ookla-provider", "ookla-server"}, kJobValues),
           with({"inet6", "linerate", "flttcp113", "ping"}, kJobFlags));
    JobRun job;
    job.command = eIPC_cmd_HTTPGET;
    job.finalType = eIPC_rpt_HTTPGET_result;
    job.reports = {job.finalType};
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    stIPC_HTTPGET_setup s;
    memset(&s, 0, sizeof s);
    long long block = 0, provider = 0, server = 0;
    // The two ookla values may be negative while the block size may not. The limits match the
    // int32_t fields, so the casts below lose nothing.
    if (!a.number("blocksize", 0, INT32_MAX, &block) || !a.number("ookla-provider", INT32_MIN, INT32_MAX, &provider) ||
        !a.number("ookla-server", INT32_MIN, INT32_MAX, &server) || !a.text("url", s.url_path, sizeof s.url_path))
        return usageError(a.error());
    if (!job.stopOnly && !a.has("url"))
        return usageError("httpget needs --url U");
    s.ookla_providerindex = static_cast<int32_t>(provider);
    s.ookla_svrindex = static_cast<int32_t>(server);
    s.use_inet6 = a.has("inet6");
    s.flag_linerate = a.has("linerate");
    s.flag_flttcp113 = a.has("flttcp113");
    s.data_recvsize = static_cast<int32_t>(block);
    s.ping_switch = a.has("ping");
    setRecords(&job, s);
    return runner.runJob(job);
}

// Runs either end of a throughput test. Both ends use the same record, so the fields of the end
// not chosen may stay zero.
int tcpThrpt(Runner& runner, const std::vector<std::string>& words)
{
    Args a(words, with({"host", "remport", "time", "locport"}, kJobValues),
           with({"inet6", "client", "server"}, kJobFlags));
    JobRun job;
    job.command = eIPC_cmd_TCPTHRPT;
    job.finalType = eIPC_rpt_TCPTHRPT_result;
    // Two report types belong to this job, but only the one set as finalType above is its final
    // report.
    job.reports = {eIPC_rpt_TCPTHRPT_result, eIPC_rpt_TCPTHRPT_srvses};
    if (!a.error().empty() || !jobOptions(a, &job))
        return usageError(a.error().empty() ? "needs --port N" : a.error());
    stIPC_TCPTHRPT_setup s;
    memset(&s, 0, sizeof s);
    long long remport = 0, locport = 0, seconds = 0;
    if (!a.number("remport", 0, UINT32_MAX, &remport) || !a.number("locport", 0, UINT32_MAX, &locport) ||
        !a.number("time", INT32_MIN, INT32_MAX, &seconds) || !a.text("host", s.client_remhost, sizeof s.client_remhost))
        return usageError(a.error());
    // Equal means neither or both were given, so one test refuses both cases: exactly one end must
    // be chosen for a start.
    if (!job.stopOnly && a.has("client") == a.has("server"))
        return usageError("tcpthrpt needs --client or --server");
    s.use_inet6 = a.has("inet6");
    // The server end has no field of its own here; it is use_client set to 0.
    s.use_client = a.has("client");
    // The range checks above end at UINT32_MAX, so these casts keep the value.
    s.server_locport = static_cast<uint32_t>(locport);
    s.client_remport = static_cast<uint32_t>(remport);
    s.client_testtime = static_cast<int32_t>(seconds);
    setRecords(&job, s);
    return runner.runJob(job);
}

// Built at program start from the command word, the usage text and the function; nothing else here
// refers to the object by name. The usage text is written by hand, so a new option has to be added
// both here and in the Args lists.
const TestCommand ftpGetCommand(
    "ftpget",
    "ftpget --port N --host H --path P [--user U] [--password-file F] [--passive] [--active] [--inet6] [--linerate] "
    "[--flttcp113] [--blocksize B] [--windowsize W] [--wait S] [--for S] [--stop]",
    ftpGet);
const TestCommand ftpPutCommand(
    "ftpput",
    "ftpput --port N --host H --path P --size BYTES [--user U] [--password-file F] [--passive] [--active] [--inet6] "
    "[--linerate] [--flttcp113] [--blocksize B] [--wait S] [--for S] [--stop]",
    ftpPut);
const TestCommand httpGetCommand(
    "httpget",
    "httpget --port N --url U [--inet6] [--linerate] [--flttcp113] [--blocksize B] [--ookla-provider I] "
    "[--ookla-server I] [--ping] [--wait S] [--for S] [--stop]",
    httpGet);
// The parentheses and the bar in the usage text mirror the check in tcpThrpt() that accepts one
// end only.
const TestCommand tcpThrptCommand(
    "tcpthrpt",
    "tcpthrpt --port N (--client --host H --remport P --time S | --server --locport P) [--inet6] [--wait S] "
    "[--for S] [--stop]",
    tcpThrpt);

}  // namespace

// Gives other code the same password reading that ftp() uses, with the label already filled in.
// The result and the text in why come straight from readSecretLine().
bool readPassword(const std::string& path, char* field, size_t size, std::string* why)
{
    return readSecretLine(path, field, size, "password", why);
}

}  // namespace iptools
