/*
 * Looks up libpq's functions by name at run time and hands out one shared table of pointers to
 * them, filled once.
 */
#include "pgclient.h"

#include <dlfcn.h>
#include <type_traits>

namespace vm::pq {

namespace {

const Client *load()
{
    // RTLD_NOW makes an unresolved symbol fail here, not in a later call.
    void *lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    static Client c;
    bool ok = true;
    // One missing needed function keeps ok false to the end; an optional one, such as
    // PQpipelineSync, just stays null for callers to test.
    auto get = [&](auto &fn, const char *name, bool needed = true) {
        // dlsym knows no signatures: the cast takes the field's type, so name and field must
        // match.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        ok = ok && (fn || !needed);
    };
    get(c.status, "PQstatus");
    get(c.transactionStatus, "PQtransactionStatus");
    get(c.isBusy, "PQisBusy");
    get(c.sendQuery, "PQsendQuery");
    get(c.sendPrepare, "PQsendPrepare", false);
    get(c.sendQueryPrepared, "PQsendQueryPrepared", false);
    get(c.enterPipelineMode, "PQenterPipelineMode", false);
    get(c.exitPipelineMode, "PQexitPipelineMode", false);
    get(c.pipelineSync, "PQpipelineSync", false);
    get(c.setSingleRowMode, "PQsetSingleRowMode");
    get(c.getResult, "PQgetResult");
    get(c.resultStatus, "PQresultStatus");
    get(c.resultErrorMessage, "PQresultErrorMessage");
    get(c.resultErrorField, "PQresultErrorField");
    get(c.errorMessage, "PQerrorMessage");
    get(c.nfields, "PQnfields");
    get(c.fname, "PQfname");
    get(c.ftype, "PQftype");
    get(c.ntuples, "PQntuples");
    get(c.getisnull, "PQgetisnull");
    get(c.getvalue, "PQgetvalue");
    get(c.getlength, "PQgetlength");
    get(c.clear, "PQclear");
    return ok ? &c : nullptr; // the library stays loaded: Qt's driver uses it too
}

} // namespace

const Client *client()
{
    // Initialised once even with several threads; a null result is kept too, without another try.
    static const Client *c = load();
    return c;
}

} // namespace vm::pq
