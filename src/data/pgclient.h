#pragma once
#include <libpq-fe.h>

namespace vm::pq {

// The PostgreSQL client library, loaded on first use, so that a program
// working on SQLite never loads it (nor the twenty-odd libraries it needs).
// Qt's PostgreSQL driver loads the same library for its connections; these
// are the few calls that the direct readers make on them.
struct Client {
    decltype(&::PQstatus) status;
    decltype(&::PQtransactionStatus) transactionStatus;
    decltype(&::PQisBusy) isBusy;
    decltype(&::PQsendQuery) sendQuery;
    // Statements with values, prepared and run in one round trip; nullptr
    // before libpq 14 (then such statements go through Qt's driver).
    decltype(&::PQsendPrepare) sendPrepare;
    decltype(&::PQsendQueryPrepared) sendQueryPrepared;
    decltype(&::PQenterPipelineMode) enterPipelineMode;
    decltype(&::PQexitPipelineMode) exitPipelineMode;
    decltype(&::PQpipelineSync) pipelineSync;
    decltype(&::PQsetSingleRowMode) setSingleRowMode;
    decltype(&::PQgetResult) getResult;
    decltype(&::PQresultStatus) resultStatus;
    decltype(&::PQresultErrorMessage) resultErrorMessage;
    decltype(&::PQresultErrorField) resultErrorField;
    decltype(&::PQerrorMessage) errorMessage;
    decltype(&::PQnfields) nfields;
    decltype(&::PQfname) fname;
    decltype(&::PQftype) ftype;
    decltype(&::PQntuples) ntuples;
    decltype(&::PQgetisnull) getisnull;
    decltype(&::PQgetvalue) getvalue;
    decltype(&::PQgetlength) getlength;
    decltype(&::PQclear) clear;
};

// nullptr when the library cannot be loaded (then Qt's driver reads alone).
const Client *client();

} // namespace vm::pq
