#pragma once

#include <QString>

#include <exception>

// The words a user reads for a failed backend call.

// One sentence for every failure of the connection itself: refused, closed, timed out, TLS.
QString transportFailureText();

// The service's own message for a request it refused; for a refusal it did not word, a
// sentence by its status; the transport sentence for a request that never got a whole answer;
// one sentence for an answer the client cannot read; the failure's own text for anything else.
QString failureText(std::exception_ptr error);
